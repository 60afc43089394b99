#pragma once
// The settings page's "Reset Financial Data" tile and the dialogs of its two
// flows (FinancialResetFlow holds their rules). The page rebuilds its list
// after every committed change, the reset's own included, so the run does
// not live in the tile: it lives in one flow object kept on the page, which
// every new tile finds again; a tile is disabled while that flow is busy.

#include <QAbstractButton>
#include <QPointer>
#include <functional>

#include "frame_services/security/security_service.h"

namespace fenmor {

class FinancialResetFlow;

class FinancialResetTile : public QAbstractButton {
    Q_OBJECT
public:
    // The backup export flow: completes with true once a backup was saved.
    using OnBackup = std::function<void(std::function<void(bool saved)> done)>;

    // `page` is the page the run belongs to (it holds the flow and answers
    // "still shown"); `security` makes each run's SecurityService (the
    // desktop's keyring when empty).
    FinancialResetTile(QWidget* page, OnBackup onBackup, QWidget* parent = nullptr,
                       std::function<SecurityService()> security = {});

    // The page's flow, made on first use; none outside a provider scope.
    static FinancialResetFlow* flowOf(QWidget* page, std::function<SecurityService()> security = {});

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void begin();

    QPointer<QWidget> page_;
    OnBackup onBackup_;
    QPointer<FinancialResetFlow> flow_;
};

}  // namespace fenmor
