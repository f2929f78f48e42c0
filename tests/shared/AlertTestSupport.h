#pragma once

// Scripted stand-ins for the alert catalogue's presenter and folder chooser, and a fixture that
// installs them together with an event recorder.

#include "shared/AlertPresenter.h"
#include "shared/FolderChooser.h"
#include "shared/VQAlertManager.h"

#include <QList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace testsupport {

class ScriptedAlertPresenter : public shared::AlertPresenter
{
public:
    struct Shown
    {
        shared::AlertDescription alert;
        qsizetype eventsBefore; // events recorded when the alert was run
    };

    explicit ScriptedAlertPresenter(const QList<QVariantMap> &events)
        : m_events(events)
    {}

    shared::AlertResponse run(const shared::AlertDescription &alert) override
    {
        shown.append({alert, m_events.size()});
        shared::AlertResponse response;
        response.buttonCode = answers.isEmpty() ? shared::kAlertDefaultReturn : answers.takeFirst();
        response.suppressionChecked = suppress;
        return response;
    }

    QList<int> answers; // button codes, in order; the default button when none is left
    bool suppress = false;
    QList<Shown> shown;

private:
    const QList<QVariantMap> &m_events;
};

class ScriptedFolderChooser : public shared::FolderChooser
{
public:
    std::optional<QString> chooseFolder() override
    {
        ++calls;
        return answer;
    }

    std::optional<QString> answer;
    int calls = 0;
};

class AlertFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VQAlertManager::Services services;
        services.presenter = &presenter;
        services.folderChooser = &chooser;
        services.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        m_previous = VQAlertManager::setServices(services);
    }
    void TearDown() override { VQAlertManager::setServices(m_previous); }

    QList<QVariantMap> events;
    ScriptedAlertPresenter presenter{events};
    ScriptedFolderChooser chooser;

private:
    VQAlertManager::Services m_previous;
};

} // namespace testsupport
