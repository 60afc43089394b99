#pragma once
// A note on this computer that an app-lock PIN is set, kept beside the
// secure store and never inside it. It holds no secret (not the hash, not the
// PIN's length), only that a PIN exists, so that a keyring that is locked,
// refuses, is missing or does not answer is never read as "no PIN": with the
// note present and no PIN to be had, the application stays closed.
//
// The security service writes the note once the store holds a PIN, removes
// it before the PIN is removed, and writes it again whenever the store holds
// a PIN the note does not record (a PIN set by an older build). Calls run on
// the UI thread: they create, look up and delete one small file, without a
// sync to disk.

#include <QString>

namespace fenmor {

class PinMarker {
public:
    virtual ~PinMarker() = default;

    // Whether the note says a PIN is set.
    virtual bool isSet() const = 0;
    // Writes the note; false when it could not be written.
    virtual bool set() = 0;
    // Removes the note; false when it is still there.
    virtual bool clear() = 0;
};

// The note as a file in the application's data folder, the folder of the
// diagnostic log: per computer and user, outside the ledger, so no backup,
// restore or sync carries it.
class FilePinMarker final : public PinMarker {
public:
    static constexpr const char* kFileName = "app-lock-pin-set";

    explicit FilePinMarker(QString folder);
    // Over the application's data folder.
    static QString standardFolder();

    bool isSet() const override;
    bool set() override;
    bool clear() override;

    QString path() const { return path_; }

private:
    QString folder_;
    QString path_;
};

}  // namespace fenmor
