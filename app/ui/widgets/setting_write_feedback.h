#pragma once
// What a page says when a setting the user chose could not be stored: that it
// was not saved, and why when the failure has a message of its own (a full
// disk, a read-only ledger), in the top banner.

#include <exception>

class QWidget;

namespace fenmor {

void showSettingNotSaved(QWidget* context, const std::exception_ptr& failure) noexcept;

}  // namespace fenmor
