#pragma once

// An output of platform::Log that writes into the newest file of a JDLogFileManager and begins a new file
// when the current one is older than the rolling frequency. Time comes from an injected clock.

#include "shell/logs/JDLogFileManager.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

namespace shell {

class RollingFileSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kSevenDays{604800};

    explicit RollingFileSink(std::shared_ptr<JDLogFileManager> manager, Clock clock = defaultClock,
                             std::chrono::seconds rollingFrequency = kSevenDays);
    ~RollingFileSink() override;

    static QDateTime defaultClock() { return QDateTime::currentDateTimeUtc(); }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_() override {}

private:
    // The file to write to at `now`: the current one, the newest file of the folder while it is young
    // enough, or a new one. False when none could be opened (told once on standard error).
    bool ensureFile(const QDateTime &now);
    void closeFile();
    void announceFile();

    std::shared_ptr<JDLogFileManager> m_manager;
    Clock m_clock;
    qint64 m_frequencySeconds;
    int m_fd = -1;
    QDateTime m_begun;
    bool m_failureTold = false;
};

} // namespace shell
