#pragma once
// Conversion of UTF-16 text (what the Windows shell hands the program) to the
// UTF-8 strings the application receives.

#include <string>

namespace fenmor::host {

// The longest text converted, in UTF-16 units; longer input is cut there.
inline constexpr std::size_t kWideTextLimit = 32767;

// The UTF-8 form of `text`, read up to its terminating zero or the limit.
// Empty for a null pointer, an empty text, and for a text that is not valid
// UTF-16 (an unpaired surrogate): a damaged argument arrives as nothing
// rather than as a guess.
std::string wideToUtf8(const char16_t* text);

}  // namespace fenmor::host
