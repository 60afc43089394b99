#pragma once
// The three kinds of failure of the system, each with one fixed text form.
// Screens and the sync hub match substrings of `what()`, and one stored text is
// "Invalid financial ledger: " + a format error's text, so these prefixes are
// fixed here and nowhere else. None of them holds a word the error mappings
// look for ("wallet", "person", "required", ...).
//
// Every other failure type of the system lives beside this file, in errors/:
// the failures that carry data for a screen (data_exceptions.h), a failed file
// operation (file_system_error.h), the ledger file's open and write lock
// (storage_errors.h), a sync refusal and its reason (sync_refused.h) and the
// secure store's failures (secure_store_errors.h).

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace fenmor {

// Base of every failure the ledger reports. `message()` is the bare English
// message, `what()` the full text form with the kind's prefix.
class FenmorError : public std::runtime_error {
public:
    const QString& message() const noexcept { return message_; }
    QString text() const { return QString::fromUtf8(what()); }

protected:
    FenmorError(const QString& fullText, QString message)
        : std::runtime_error(fullText.toStdString()), message_(std::move(message)) {}

private:
    QString message_;
};

// Bad input: "Invalid argument(s): message", or, when the argument is named and
// its value carried, "Invalid argument (name): message: value" / "Invalid argument (name): value".
class ArgumentError : public FenmorError {
public:
    explicit ArgumentError(const QString& message)
        : FenmorError(QStringLiteral("Invalid argument(s): ") + message, message) {}

    // An argument error that names the argument and carries the rejected value.
    static ArgumentError value(const QString& name, const QString& value, const QString& message = {}) {
        const QString text = message.isEmpty()
                                 ? QStringLiteral("Invalid argument (%1): %2").arg(name, value)
                                 : QStringLiteral("Invalid argument (%1): %2: %3").arg(name, message, value);
        return ArgumentError(text, message.isEmpty() ? value : message, name);
    }

    const QString& name() const noexcept { return name_; }

private:
    ArgumentError(const QString& fullText, const QString& message, QString name)
        : FenmorError(fullText, message), name_(std::move(name)) {}
    QString name_;
};

// Conflicting state: "Bad state: message".
class StateError : public FenmorError {
public:
    explicit StateError(const QString& message) : FenmorError(QStringLiteral("Bad state: ") + message, message) {}
};

// Malformed text or data (amounts, stored times, backups, sync messages): "FormatException: message".
class FormatError : public FenmorError {
public:
    explicit FormatError(const QString& message)
        : FenmorError(QStringLiteral("FormatException: ") + message, message) {}
};

// The text form of any caught failure, as the error mappings read it.
inline QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Whether `error` is a `Failure` (or one derived from it); false for none.
template <class Failure>
bool isFailureOf(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Failure&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace fenmor
