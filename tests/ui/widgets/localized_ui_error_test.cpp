/*
 * Checks how a caught error becomes a message for the user: its text is searched for known
 * phrases, the first matching rule picks the message, and the rest give a general failure text. A
 * large table covers the wording and the precedence of the rules in both languages. Further tests
 * cover the ledger's own exception types, storage messages that name the ledger file, and
 * exceptions with no usable text. The ledger path is kept between calls as shared state, so the
 * test that sets it clears it again before it ends.
 */
#include "ui/widgets/localized_ui_error.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "core/errors.h"
#include "database/app_database.h"

namespace fenmor {
namespace {

// The texts carry the prefix of their error kind, such as "Bad state: ", because the search runs
// over the full text. That is why "Invalid argument (walletId): is required" finds a wallet: the
// word stands only in the prefix. Matching needs a combination of words, not one alone: "Wallet is
// inactive" and "Category name is required" both end at the fallback.
struct Case {
    const char* error;  // the error's full text form
    const char* english;
    const char* arabic;
};

// The fallback pair, used by rows whose text must not reach a specific message. A damaged ledger
// file is among them.
constexpr const char* failedEn = "Operation failed";
constexpr const char* failedAr = "فشلت العملية";

// Each row of the mapping, the texts that reach more than one row (the earlier
// one wins), texts that reach none, and letter case.
// clang-format off
const Case cases[] = {
    {"Bad state: Repayment exceeds the selected loan balance", "Repayment exceeds the outstanding balance.",
     "مبلغ السداد أكبر من الرصيد المتبقي."},
    {"Bad state: Repayment exceeds the outstanding balance", "Repayment exceeds the outstanding balance.",
     "مبلغ السداد أكبر من الرصيد المتبقي."},
    {"Invalid argument(s): Settlement must be within the person's balance",
     "The settlement amount exceeds this person's current balance. Check the amount and try again.",
     "مبلغ التسوية أكبر من الرصيد الحالي لهذا الشخص. راجع المبلغ وحاول مرة أخرى."},
    {"Invalid argument(s): Select a loan for this repayment", "Select a loan", "اختر قرضًا"},
    {"Bad state: Legacy repayment allocation cannot be changed",
     "This older repayment was split across loans. Its amount and loan allocation cannot be changed; notes can still "
     "be edited.",
     "هذا سداد قديم موزّع على أكثر من قرض. لا يمكن تغيير مبلغه أو توزيعه، ويمكن تعديل ملاحظاته."},
    {"Bad state: Wallet has loan repayments in another wallet",
     "This wallet has a loan or repayment linked to another wallet. Settle or move the loan activity before deleting "
     "it.",
     "تحتوي هذه المحفظة على قرض أو سداد مرتبط بمحفظة أخرى. سوِّ أو انقل حركة القرض قبل حذفها."},
    {"Bad state: Wallet has a loan in another wallet",
     "This wallet has a loan or repayment linked to another wallet. Settle or move the loan activity before deleting "
     "it.",
     "تحتوي هذه المحفظة على قرض أو سداد مرتبط بمحفظة أخرى. سوِّ أو انقل حركة القرض قبل حذفها."},
    {"Bad state: Loan structural edit locked",
     "This person has repayment history in this debt direction. You can edit the title and notes, but not the person, "
     "amount, direction, wallet or date.",
     "يوجد سجل سداد لهذا الشخص وفي اتجاه الدين نفسه. يمكنك تعديل العنوان والملاحظات، لكن لا يمكن تغيير الشخص أو "
     "المبلغ أو الاتجاه أو المحفظة أو التاريخ."},
    {"Bad state: Loan cannot be deleted after repayment",
     "This person has repayment history in this debt direction. Remove or reverse those repayments before deleting "
     "the original debt.",
     "يوجد سجل سداد لهذا الشخص وفي اتجاه الدين نفسه. احذف عمليات السداد أو اعكسها قبل حذف أصل الدين."},
    {"Invalid argument(s): Transfer must change wallet or person", "Choose a different wallet or person",
     "اختر محفظة أو شخصًا مختلفًا"},
    // Holds "transfer" and "wallet" too, yet only the currency row applies.
    {"Invalid argument(s): Transfer wallets must use the same currency", "Choose wallets with the same currency",
     "اختر محفظتين بالعملة نفسها"},
    {"Invalid argument(s): Unknown person or purpose", "This person is no longer available. Choose another person.",
     "هذا الشخص لم يعد متاحًا. اختر شخصًا آخر."},
    {"Invalid argument(s): Unknown destination person or purpose",
     "This person is no longer available. Choose another person.", "هذا الشخص لم يعد متاحًا. اختر شخصًا آخر."},
    {"Invalid argument(s): Unknown category", "This category is no longer available. Choose another category.",
     "هذا التصنيف لم يعد متاحًا. اختر تصنيفًا آخر."},
    {"Invalid argument(s): Invalid transfer", "This transfer combination cannot be saved. Review its wallets and people.",
     "لا يمكن حفظ هذا التحويل. راجع المحافظ والأشخاص المختارين."},
    {"Invalid argument(s): Choose a destination wallet",
     "This transfer combination cannot be saved. Review its wallets and people.",
     "لا يمكن حفظ هذا التحويل. راجع المحافظ والأشخاص المختارين."},
    // Rows 10 and 12 come before the "and" rows.
    {"Invalid argument(s): Destination wallet and person required",
     "This transfer combination cannot be saved. Review its wallets and people.",
     "لا يمكن حفظ هذا التحويل. راجع المحافظ والأشخاص المختارين."},
    {"Invalid argument(s): Unknown person; wallet required", "This person is no longer available. Choose another person.",
     "هذا الشخص لم يعد متاحًا. اختر شخصًا آخر."},
    {"Bad state: Loan amount cannot go below repaid amount", "Loan repayment would exceed the outstanding loan balance",
     "السداد يتجاوز رصيد القرض المتبقي"},
    {"Invalid argument(s): Select an active wallet and person or purpose",
     "The selected wallet is no longer active. Choose another wallet.", "المحفظة المختارة لم تعد نشطة. اختر محفظة أخرى."},
    {"Invalid argument(s): Person is required", "Choose a person", "اختر شخصًا"},
    {"Invalid argument(s): A person, a wallet and a date are required", "Choose a person", "اختر شخصًا"},
    {"Invalid argument(s): Wallet name is required", "Choose a wallet", "اختر محفظة"},
    // The kind's prefix is part of the text that is tested.
    {"Invalid argument (walletId): is required", "Choose a wallet", "اختر محفظة"},
    {"Invalid argument(s): Category name is required", failedEn, failedAr},
    {"Invalid argument(s): Name is required", failedEn, failedAr},
    {"Invalid argument(s): Wallet is inactive", failedEn, failedAr},
    {"FormatException: Backup checksum mismatch", failedEn, failedAr},
    {"", failedEn, failedAr},
    // Storage failures, as SQLite, the system and the ledger's open name them;
    // a damaged file or an unknown open failure has no message of its own.
    {"database or disk is full", "There is not enough space on the disk, so nothing was written. Free some space and try again.",
     "لا توجد مساحة كافية على القرص، فلم يُكتب شيء. أفرغ بعض المساحة وحاول مرة أخرى."},
    {"FileSystemException: Cannot write archive, path = '/b/x.zip' (OS Error: No space left on device)",
     "There is not enough space on the disk, so nothing was written. Free some space and try again.",
     "لا توجد مساحة كافية على القرص، فلم يُكتب شيء. أفرغ بعض المساحة وحاول مرة أخرى."},
    {"attempt to write a readonly database",
     "The ledger file or its folder is read-only, so nothing was saved. Allow writing to them and try again.",
     "ملف السجل أو مجلده للقراءة فقط، فلم يُحفظ شيء. اسمح بالكتابة فيهما وحاول مرة أخرى."},
    {"Bad state: Ledger database file '/d/fenmor.sqlite' or its folder is read-only (unable to open database file)",
     "The ledger file or its folder is read-only, so nothing was saved. Allow writing to them and try again.",
     "ملف السجل أو مجلده للقراءة فقط، فلم يُحفظ شيء. اسمح بالكتابة فيهما وحاول مرة أخرى."},
    {"FileSystemException: Cannot write file, path = '/r/a' (OS Error: Read-only file system)",
     "The folder is read-only, so the file could not be written. Allow writing to it or choose another folder.",
     "المجلد للقراءة فقط، فتعذّرت كتابة الملف. اسمح بالكتابة فيه أو اختر مجلدًا آخر."},
    {"FileSystemException: Cannot open file, path = '/r/a' (OS Error: Permission denied)",
     "Fenmor has no permission to write there. Check the permissions of the file and its folder, then try again.",
     "لا يملك فنمور إذنًا بالكتابة هناك. راجع أذونات الملف ومجلده ثم حاول مرة أخرى."},
    {"disk I/O error", "The disk reported a read or write error. Check the disk, then try again.",
     "أبلغ القرص عن خطأ في القراءة أو الكتابة. افحص القرص ثم حاول مرة أخرى."},
    // A write that waited for another connection's hold past its limit.
    {"Bad state: Ledger is busy with another write",
     "The ledger was busy with another task, so nothing was saved. Try again.",
     "كان السجل مشغولًا بمهمة أخرى، فلم يُحفظ شيء. حاول مرة أخرى."},
    {"Bad state: Ledger database file is damaged or not a database: file is not a database", failedEn, failedAr},
    {"Bad state: Ledger database file '/d/fenmor.sqlite' cannot be opened: unable to open database file", failedEn,
     failedAr},
    // The ledger's own rows come first, whatever a path holds.
    {"Invalid argument(s): Wallet name is required; database or disk is full", "Choose a wallet", "اختر محفظة"},
    // Letter case does not matter.
    {"BAD STATE: REPAYMENT EXCEEDS THE OUTSTANDING BALANCE", "Repayment exceeds the outstanding balance.",
     "مبلغ السداد أكبر من الرصيد المتبقي."},
    {"Invalid argument(s): wAlLeT Name Is REQUIRED", "Choose a wallet", "اختر محفظة"},
    {"Invalid argument(s): SAME Currency", "Choose wallets with the same currency", "اختر محفظتين بالعملة نفسها"},
};
// clang-format on

TEST(LocalizedUiErrorTest, MapsErrorTextsToFixedMessagesInBothLanguages) {
    // Local language objects, since the texts come from the object passed in and not from a
    // current language setting.
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    // Order matters where a text fits several rules. "A person, a wallet and a date are required"
    // holds both words but gives "Choose a person", so the person rule is tried before the wallet
    // rule. "Destination wallet and person required" gives the transfer message, ahead of both.
    // Moving a rule in the mapping can therefore break rows that look unrelated to it.
    for (const Case& c : cases) {
        // Adds the error text to a failure report; without it a failing row would show only the
        // two messages.
        SCOPED_TRACE(c.error);
        // A plain std::exception with the same text maps the same way as the ledger's own kinds.
        const std::runtime_error error(c.error);
        // The storage rows expect messages without a file name, so this test relies on no ledger
        // path being set when it runs.
        EXPECT_EQ(localizedUiError(en, error), QString::fromUtf8(c.english));
        EXPECT_EQ(localizedUiError(ar, error), QString::fromUtf8(c.arabic));
    }
}

// Builds the errors through their own types, so the prefixes they put before the message are
// tested too, and not just texts typed out in the table.
TEST(LocalizedUiErrorTest, ReadsTheFullTextOfTheLedgersErrorKinds) {
    const AppLocalizationsEn en;
    EXPECT_EQ(localizedUiError(en, ArgumentError(QStringLiteral("Wallet name is required"))),
              QStringLiteral("Choose a wallet"));
    // Compared with the language object's method instead of a literal. The table above already
    // pins the wording; what counts here is which message is chosen.
    EXPECT_EQ(localizedUiError(en, StateError(QStringLiteral("Loan structural edit locked"))),
              en.errorLoanEditLocked());
    // The argument's name in the prefix counts too.
    EXPECT_EQ(
        localizedUiError(en, ArgumentError::value(QStringLiteral("wallet"), QString(), QStringLiteral("required"))),
        QStringLiteral("Choose a wallet"));
    // A FormatError is read like the others, but "Invalid amount" fits no rule. The word "Invalid"
    // alone must not lead to the message for an invalid transfer.
    EXPECT_EQ(localizedUiError(en, FormatError(QStringLiteral("Invalid amount"))), QStringLiteral("Operation failed"));
    // This type takes no text from the caller, so its built-in text must itself fit the busy rule.
    // Rewording it without the mapping would turn the message into the fallback.
    EXPECT_EQ(localizedUiError(en, WriteLockHeld()), en.errorLedgerBusy());
}

// While the ledger file is known, SQLite's storage failures name it; the
// system's failures of other files (an export, an attachment) do not.
TEST(LocalizedUiErrorTest, TheLedgersStorageFailuresNameTheLedgerFileWhileItIsKnown) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    const QString path = QStringLiteral("/home/sara/Documents/fenmor.sqlite");
    // The path is wrapped in U+2068 (first strong isolate) and U+2069 (pop directional isolate).
    // They keep a left-to-right path from reordering the words around it in an Arabic sentence.
    // The expected text must contain them, as the comparison is character by character.
    const QString isolated = QChar(0x2068) + path + QChar(0x2069);
    using Named = QString (AppLocalizations::*)(const QString&) const;
    using Unnamed = QString (AppLocalizations::*)() const;
    // Member function pointers let one row serve both languages: the row says which message is
    // due, and the language object it is called on supplies the words. This local type hides the
    // file's Case within the test.
    struct Case {
        const char* error;
        Named named;  // null: the message without a file
        Unnamed unnamed;
    };
    // The first four rows are bare database texts and get the named message. The last two start
    // with "FileSystemException" and carry a path of their own, so naming the ledger there would
    // point the user at the wrong file: a full disk while writing '/b/x.zip' says nothing about
    // fenmor.sqlite.
    const Case cases[] = {
        {"database or disk is full", &AppLocalizations::errorLedgerDiskFullAt, &AppLocalizations::errorDiskFull},
        {"attempt to write a readonly database", &AppLocalizations::errorLedgerReadOnlyAt,
         &AppLocalizations::errorLedgerReadOnly},
        {"access permission denied", &AppLocalizations::errorLedgerNoPermissionAt,
         &AppLocalizations::errorNoPermission},
        {"disk I/O error", &AppLocalizations::errorLedgerDiskIoAt, &AppLocalizations::errorDiskIo},
        {"FileSystemException: Cannot write archive, path = '/b/x.zip' (OS Error: No space left on device)", nullptr,
         &AppLocalizations::errorDiskFull},
        {"FileSystemException: Cannot write file, path = '/r/a' (OS Error: Input/output error)", nullptr,
         &AppLocalizations::errorDiskIo},
    };
    // From here on, each call of localizedUiError in the process sees this path, as it is not
    // passed as an argument.
    setLedgerFileForMessages(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::runtime_error error(c.error);
        // The casts give both list elements one type. Pointers to two different classes would
        // leave the braced list without a common element type, and the loop would not compile.
        for (const AppLocalizations* texts :
             {static_cast<const AppLocalizations*>(&en), static_cast<const AppLocalizations*>(&ar)}) {
            // The null check comes first because calling through a null member pointer is
            // undefined. The expected message comes from the same language object that is passed
            // to the function, so a mix of languages fails.
            EXPECT_EQ(localizedUiError(*texts, error), c.named ? (texts->*c.named)(isolated) : (texts->*c.unnamed)());
        }
    }
    // An empty path means that no ledger is known. Clearing it is part of the check below and also
    // protects the other tests, whose storage rows expect the messages without a file.
    setLedgerFileForMessages(QString());
    for (const Case& c : cases) {
        // The same errors now give the unnamed message, which shows that the path is read on each
        // call and not remembered with an earlier result.
        EXPECT_EQ(localizedUiError(en, std::runtime_error(c.error)), (en.*c.unnamed)()) << c.error;
    }
}

// An exception whose what() gives nothing readable.
struct SilentError : std::exception {
    // The standard does not expect a null here, but a derived class can return one. Building a
    // std::string from it would be undefined, so the mapping has to cope with null before it
    // searches the text.
    const char* what() const noexcept override { return nullptr; }
};

// An error message is needed even when the error itself says nothing, so these cases must end in
// the fallback text and must not throw or return an empty string.
TEST(LocalizedUiErrorTest, AnythingCaughtWithoutAMappedTextGivesTheFallback) {
    const AppLocalizationsEn en;
    const AppLocalizationsAr ar;
    EXPECT_EQ(localizedUiError(en, SilentError()), QStringLiteral("Operation failed"));
    EXPECT_EQ(localizedUiError(ar, SilentError()), QStringLiteral("فشلت العملية"));
    // The text of std::bad_alloc depends on the standard library, so the test relies only on it
    // holding none of the known phrases.
    EXPECT_EQ(localizedUiError(en, std::bad_alloc()), QStringLiteral("Operation failed"));

    // Runs the callable and hands back whatever it threw as an exception_ptr, which keeps the
    // exception object alive after the catch block. The return type is spelled out because the two
    // return statements, an exception_ptr and a nullptr, would not deduce to one type.
    const auto caught = [](auto&& thrower) -> std::exception_ptr {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    // An int has no what(), so only a catch-all handler can deal with it once the pointer is
    // rethrown.
    EXPECT_EQ(localizedUiError(ar, caught([] { throw 42; })), QStringLiteral("فشلت العملية"));
    // The thrown QString holds a phrase that would map if it were read, yet the result is the
    // fallback: text counts only when it comes from a std::exception. The StateError with the same
    // words further down does get the category message.
    EXPECT_EQ(localizedUiError(en, caught([] { throw QStringLiteral("Unknown category"); })),
              QStringLiteral("Operation failed"));
    // A null pointer holds no exception. Passing it to std::rethrow_exception would be undefined,
    // so it must be caught before that.
    EXPECT_EQ(localizedUiError(en, std::exception_ptr()), QStringLiteral("Operation failed"));
    // A std::exception behind the pointer is mapped by its text.
    EXPECT_EQ(localizedUiError(ar, caught([] { throw StateError(QStringLiteral("Unknown category")); })),
              QStringLiteral("هذا التصنيف لم يعد متاحًا. اختر تصنيفًا آخر."));
}

}  // namespace
}  // namespace fenmor
