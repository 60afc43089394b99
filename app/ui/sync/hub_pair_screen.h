#pragma once
// The pairing page: the QR code of the pairing payload and the 12-character
// code in groups of four, with the time left before they expire. It keeps a
// fresh session while it is shown: one when it opens, a new one as soon as
// the hub drops the shown one (a phone paired with it), and another when the
// user asks. The approval dialog for a phone that uses the code is the sync
// center's, shown over this page.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "frame_services/sync/sync_controller.h"
#include "sync/pairing_session.h"

class QLabel;
class QPushButton;

namespace fenmor {

class AppLocalizations;
class SyncController;
namespace ui {
class UiTimer;
}

// The dark modules of a QR code, row by row, as libqrencode encodes the
// text's UTF-8 bytes (version chosen by the library, error correction M).
// Empty when the text cannot be encoded.
QList<QList<bool>> qrModules(const QString& text);

// Draws a QR code's modules on a white square with a white margin of 14 pixels.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 14;

    explicit QrCodeView(QWidget* parent = nullptr);
    void setModules(QList<QList<bool>> modules);
    const QList<QList<bool>>& modules() const { return modules_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QList<bool>> modules_;
};

// What the page keeps of the session it shows (never its keys).
struct ShownPairingSession {
    QString sessionId;
    QString code;
    UtcTime expiresAt;
};

class HubPairScreen : public QWidget {
    Q_OBJECT
public:
    explicit HubPairScreen(SyncController* controller, QWidget* parent = nullptr);
    ~HubPairScreen() override;
    static QString pageTitle(const AppLocalizations& texts);

    // What the page shows now.
    const std::optional<ShownPairingSession>& session() const { return session_; }
    const std::optional<QString>& payload() const { return payload_; }
    const std::optional<QString>& error() const { return error_; }
    bool waitsForANetwork() const { return noNetwork_; }
    QrCodeView* qrView() const { return qr_; }

    // Starts a new session and shows it ("Refresh code").
    void refreshSession();

protected:
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void render();
    bool sessionIsActive() const;

    QPointer<SyncController> sync_;
    std::optional<ShownPairingSession> session_;
    std::optional<QString> payload_;
    std::optional<QString> error_;
    // No local network to serve on: the page says so instead of a code and
    // tries again every second, so pairing starts once a network appears.
    bool noNetwork_ = false;
    std::unique_ptr<ui::UiTimer> ticker_;

    QLabel* intro_;
    QLabel* errorLabel_;
    QrCodeView* qr_;
    QLabel* codeHeading_;
    QLabel* code_;
    QLabel* countdown_;
    QPushButton* refresh_;
};

}  // namespace fenmor
