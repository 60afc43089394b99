#pragma once
// A look at the application library's file before the system loader maps it.
// The loader trusts an ELF file's segment table: a file cut short after its
// headers (an interrupted copy or download) is mapped past its end, and the
// process dies of a bus error inside the loader instead of getting an error
// back. Such a file is refused here first.

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace fenmor::host {

// How much of the file's start `elfImageProblem` needs to see.
inline constexpr qint64 kLibraryHeadBytes = 1 << 20;

// Why the ELF image whose first bytes are `head` (of a file of `fileSize`
// bytes) cannot be mapped, or none when its headers and loadable segments lie
// within the file. A file that is not ELF gets none: the loader refuses it
// without harm. Headers beyond `head` are not judged.
std::optional<QString> elfImageProblem(QByteArrayView head, qint64 fileSize);

}  // namespace fenmor::host
