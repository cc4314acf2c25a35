/*
 * Builds the About settings page: a painted privacy card, then version, update-check and licences
 * rows. The update check runs through a small set of states. A click sets checking and disables
 * the button; 600 ms later the status settles on noChannel. setUpdateStatus keeps the button's
 * text, enabled state and the row description in step with the status. The licences sheet is built
 * lazily from the context's licences file and shown again on later clicks.
 */
#include "settings/views/AboutTab.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "settings/ComponentLicenses.h"
#include "ui/CapsuleButton.h"
#include "settings/views/LicensesSheet.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsRow.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace murmelo {

namespace {

// How long the update check shows "Checking…" before settling.
constexpr int kCheckMs = 600;

// The privacy card: a translucent rounded panel with the brand mark and the promise.
class PrivacyCard : public QWidget {
 public:
  PrivacyCard() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(14);
    // 36 px matches the mark's width in paintEvent and follows the same 24 px margin, so the texts
    // start 14 px after the painted mark.
    row->addSpacing(36);  // the mark is painted in this space
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QFont strong = Typography::body();
    strong.setWeight(QFont::DemiBold);
    texts->addWidget(makeTextLabel(QStringLiteral("Your voice never leaves your computer."), strong,
                                   Palette::textPrimary()));
    texts->addWidget(makeTextLabel(QStringLiteral("Whisper runs locally. No uploads. No logs."),
                                   Typography::label(), Palette::textSecondary()));
    row->addLayout(texts, 1);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px stroke on whole pixels instead of blurring it across two.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.setBrush(Palette::white(0.05));
    painter.drawRoundedRect(panel, 16, 16);
    // A 36 px square at x = 24, vertically centred: the very space the layout leaves empty.
    const QRectF mark(24, (height() - 36) / 2.0, 36, 36);
    // Rings are drawn from largest to smallest. Ring 4 grows the square 16 px each side at alpha
    // 0.5/12 ≈ 0.04; ring 1 grows it 4 px at 0.5/3 ≈ 0.17. The stacked layers therefore brighten
    // toward the mark.
    for (int ring = 4; ring >= 1; --ring) {  // a soft violet glow behind the mark
      painter.setPen(Qt::NoPen);
      painter.setBrush(Palette::withAlpha(Palette::violet(), 0.5 / (ring * 3)));
      painter.drawRoundedRect(mark.adjusted(-ring * 4, -ring * 4, ring * 4, ring * 4), 8 + ring * 4,
                              8 + ring * 4);
    }
    // The gradient is mapped onto the mark's own rectangle and painted over the glow.
    painter.setBrush(Palette::brandGradient(mark));
    painter.drawRoundedRect(mark, 8, 8);
  }
};

// The outline capsule with caption font that the update and licence rows share.
CapsuleButton* rowButton(const QString& text) {
  auto* button = new CapsuleButton(text, CapsuleButton::Fill::outline);
  button->setTextFont(Typography::caption());
  return button;
}

}  // namespace

QString AboutTab::versionOrDefault(const QString& shortVersion) {
  // An empty version shows as "0.0.0".
  return shortVersion.isEmpty() ? QStringLiteral("0.0.0") : shortVersion;
}

AboutTab::AboutTab(const SettingsContext& context, QWidget* parent)
    : SettingsPage(QStringLiteral("About"),
                   QStringLiteral("Murmelo v%1 — Built for Linux.")
                       .arg(versionOrDefault(context.shortVersion)),
                   parent),
      context_(context) {
  addWidget(new PrivacyCard);
  addSpacing(16);

  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  // An empty build number shows as "0".
  const QString build = context.buildNumber.isEmpty() ? QStringLiteral("0") : context.buildNumber;
  rowsLayout->addWidget(new SettingsRow(
      QStringLiteral("Version"),
      QStringLiteral("%1 (build %2) · %3")
          .arg(versionOrDefault(context.shortVersion), build, QSysInfo::buildCpuArchitecture()),
      nullptr, false));
  updateButton_ = rowButton(QStringLiteral("Check now"));
  updateButton_->setObjectName(QStringLiteral("checkForUpdates"));
  connect(updateButton_, &QAbstractButton::clicked, this, &AboutTab::checkForUpdates);
  updateRow_ =
      new SettingsRow(QStringLiteral("Check for updates"), QString(), updateButton_, false);
  rowsLayout->addWidget(updateRow_);
  auto* view = rowButton(QStringLiteral("View"));
  view->setObjectName(QStringLiteral("viewLicenses"));
  connect(view, &QAbstractButton::clicked, this, &AboutTab::showLicenses);
  rowsLayout->addWidget(new SettingsRow(QStringLiteral("Licenses"),
                                        QStringLiteral("Open-source components used in Murmelo"),
                                        view, true));
  addWidget(rows);
  // Sets the first button text and row description; updateButton_ and updateRow_ must exist before
  // this call.
  setUpdateStatus(UpdateStatus::idle);
  finish();
}

void AboutTab::checkForUpdates() {
  // A repeated call while checking is ignored; the slot is public, so the disabled button alone
  // would not stop a second timer.
  if (updateStatus_ == UpdateStatus::checking) return;
  setUpdateStatus(UpdateStatus::checking);
  // No update source exists yet: the check ends, honestly, in "no channel".
  QTimer::singleShot(kCheckMs, this, [this] { setUpdateStatus(UpdateStatus::noChannel); });
}

void AboutTab::setUpdateStatus(UpdateStatus status) {
  updateStatus_ = status;
  // Both idle and noChannel show "Check now", so the user can check again after a check ends.
  updateButton_->setText(status == UpdateStatus::checking   ? QStringLiteral("Checking…")
                         : status == UpdateStatus::upToDate ? QStringLiteral("Up to date ✓")
                                                            : QStringLiteral("Check now"));
  // Disabled only while checking.
  updateButton_->setEnabled(status != UpdateStatus::checking);
  // Lets the row's layout make room for the new text's width.
  updateButton_->updateGeometry();
  // Only noChannel gets its own description; every other status shows the same one.
  updateRow_->setDescription(
      status == UpdateStatus::noChannel
          ? QStringLiteral("No update channel configured (self-built).")
          : QStringLiteral("Distribution channel not wired yet — rebuild with scripts/build.sh."));
}

void AboutTab::showLicenses() {
  // QPointer becomes null if the sheet is destroyed, and then a new one is built. Otherwise the
  // existing sheet is reused, and the licences file is not read again.
  if (!sheet_) {
    sheet_ = new LicensesSheet(ComponentLicenses::load(context_.licensesFile), this);
  }
  // The cast holds because sheet_ is only ever assigned a LicensesSheet.
  static_cast<LicensesSheet*>(sheet_.data())->present();
}

}  // namespace murmelo
