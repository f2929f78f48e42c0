#pragma once

// Tells the user when showing files in the file manager came to nothing: neither a file manager nor the
// desktop's folder opener answered, so the user learns which folder holds the item instead of seeing
// nothing happen.

namespace platform {
class FileReveal;
}

namespace shared {

// From now on every reveal of `reveal` that no one took shows the alert naming the first file's folder.
void tellWhenRevealFails(platform::FileReveal *reveal);

} // namespace shared
