#pragma once
// The main frame's pages, in the order of its navigation.

#include <array>

namespace fenmor {

enum class ShellPage { home, transactions, wallets, people, reports, settings };

// Every page in the rail's order; the bottom bar shows all but Settings.
inline constexpr std::array<ShellPage, 6> kShellPages{ShellPage::home,   ShellPage::transactions, ShellPage::wallets,
                                                      ShellPage::people, ShellPage::reports,      ShellPage::settings};

// The page's place in that order, which numbers the navigation's buttons.
constexpr int shellPageIndex(ShellPage page) { return static_cast<int>(page); }
constexpr ShellPage shellPageAt(int index) { return kShellPages.at(static_cast<std::size_t>(index)); }

}  // namespace fenmor
