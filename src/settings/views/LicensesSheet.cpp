/*
 * Builds a fixed-size, window-modal dialog that lists open-source components. It has a header with
 * a title and a close button, a one-pixel divider, and a vertically scrolling column of cards.
 * Each card shows an entry's name and licence, plus a clickable link only when linkOf accepts the
 * entry's address. The dialog paints its own raised background, and the cards and the close button
 * paint themselves in Palette colours. present shows the sheet and returns at once.
 */
#include "settings/views/LicensesSheet.h"

#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "settings/views/SettingsPage.h"
#include "ui/TextLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace murmelo {

namespace {

// Has no text or icon of its own; paintEvent draws a circled cross, while the clicked signal still
// comes from QAbstractButton.
class CloseButton : public QAbstractButton {
 public:
  CloseButton() {
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Close"));
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol fills the whole 18 by 18 button.
    paintSymbol(painter, Symbol::xmarkCircleFill, QRectF(rect()), Palette::textTertiary());
  }
};

class EntryCard : public QWidget {
 public:
  explicit EntryCard(const ComponentLicense& entry) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    QFont name = Typography::body();
    name.setWeight(QFont::DemiBold);
    // The name label takes the stretch, which pushes the licence to the right end of the top line.
    top->addWidget(makeTextLabel(entry.name, name, Palette::textPrimary()), 1);
    top->addWidget(makeTextLabel(entry.license, Typography::caption(), Palette::textTertiary()));
    column->addLayout(top);
    const QUrl link = LicensesSheet::linkOf(entry);
    // Only an address that passed linkOf becomes a label; other entries show just their name and
    // licence.
    if (link.isValid()) {
      QLabel* label = makeTextLabel(QString(), Typography::caption(), Palette::violetLight());
      // The href uses the fully encoded URL, while the visible text is the raw address
      // HTML-escaped, so characters such as < or & in it cannot become markup.
      label->setText(
          QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
              .arg(link.toString(QUrl::FullyEncoded), Palette::violetLight().name(),
                   entry.url.toHtmlEscaped()));
      label->setTextFormat(Qt::RichText);
      // Qt opens a clicked link in the system's handler itself, so no slot is needed here.
      label->setOpenExternalLinks(true);
      label->setTextInteractionFlags(Qt::TextBrowserInteraction);
      column->addWidget(label);
    }
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.setBrush(Palette::fill());
    // The half-pixel inset puts the one-pixel stroke on whole pixels instead of splitting it
    // across two and blurring it.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

}  // namespace

QUrl LicensesSheet::linkOf(const ComponentLicense& entry) {
  // In StrictMode, QUrl marks a malformed address invalid instead of trying to correct it.
  const QUrl url(entry.url, QUrl::StrictMode);
  const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
  // Example: an ftp address fails the scheme check, and an https address with no host fails the
  // host check. Both return a default QUrl, whose isValid is false, which is what EntryCard tests.
  return url.isValid() && web && !url.host().isEmpty() ? url : QUrl();
}

LicensesSheet::LicensesSheet(std::vector<ComponentLicense> entries, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Open-Source Licenses"));
  // Window-modal blocks input only to the parent window and its ancestors, not to the whole
  // application.
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 24, 24, 24);
  header->addWidget(makeTextLabel(QStringLiteral("Open-Source Licenses"), Typography::title(),
                                  Palette::textPrimary()),
                    1);
  auto* close = new CloseButton;
  close->setObjectName(QStringLiteral("closeLicenses"));
  // The close button rejects the dialog, giving the same result as Escape or the window's own
  // close control.
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  header->addWidget(close);
  column->addLayout(header);
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, Palette::stroke());
  divider->setPalette(dividerPalette);
  column->addWidget(divider);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport does not fill its own background, so the colour painted by the sheet's paintEvent
  // shows behind the cards.
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(24, 24, 24, 24);
  list->setSpacing(20);
  QLabel* intro = makeTextLabel(
      QStringLiteral("Murmelo is built on top of excellent open-source projects. Thanks to their "
                     "authors."),
      Typography::label(), Palette::textSecondary());
  intro->setWordWrap(true);
  list->addWidget(intro);
  // An empty list still shows the intro plus a note, so the sheet is never blank.
  if (entries.empty()) {
    list->addWidget(makeTextLabel(QStringLiteral("This build carries no list of its components."),
                                  Typography::caption(), Palette::textTertiary()));
  }
  for (const ComponentLicense& entry : entries) list->addWidget(new EntryCard(entry));
  // The trailing stretch keeps a short list at the top instead of spreading the cards over the
  // full height.
  list->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
}

void LicensesSheet::present() {
  // show returns at once, unlike exec. raise and activateWindow bring a sheet that is already open
  // to the front and give it focus.
  show();
  raise();
  activateWindow();
}

void LicensesSheet::paintEvent(QPaintEvent* /*event*/) {
  // Filling the whole rect with the raised colour gives the sheet its background behind the
  // header, the divider and the scroll area.
  QPainter(this).fillRect(rect(), Palette::backgroundRaised());
}

}  // namespace murmelo
