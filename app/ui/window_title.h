#pragma once
// Keeps the host window's title equal to the product name in the active UI
// language ("Fenmor" or "فنمور"), over the host's branding channel.

#include <QString>
#include <optional>

namespace fenmor {

class AppLocalizations;
class MethodChannels;

class LocalizedWindowTitle {
public:
    static constexpr const char* kChannel = "fenmor/branding";
    static constexpr const char* kMethod = "setWindowTitle";

    // `channels` may be null (no host): then nothing is sent.
    explicit LocalizedWindowTitle(const MethodChannels* channels) : channels_(channels) {}

    // Sends the product name of `texts`' language unless it is the title sent
    // last. A host without a branding handler is ignored silently; a refusal
    // prints a debug line and is not retried.
    void update(const AppLocalizations& texts);

    const std::optional<QString>& lastSent() const { return lastSent_; }

private:
    const MethodChannels* channels_;
    std::optional<QString> lastSent_;
};

}  // namespace fenmor
