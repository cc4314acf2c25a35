/*
 * Draws the settings sidebar: a heading and one TabButton for each entry of allSettingsTabs(), on
 * a darkened background. Each button paints itself from a reference to the sidebar's selected_, so
 * setSelected only has to store the tab and repaint. Clicks flow the other way: a button sets the
 * navigator's selected tab ID, and whoever listens to the navigator calls setSelected back.
 */
#include "settings/views/SettingsSidebar.h"

#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "settings/SettingsNavigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {

namespace {

// Maps each tab to its sidebar symbol. The return after the switch covers a value outside the
// listed cases.
Symbol symbolOf(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return Symbol::gearshape;
    case SettingsTab::hotkey:
      return Symbol::keyboard;
    case SettingsTab::model:
      return Symbol::cpu;
    case SettingsTab::audio:
      return Symbol::mic;
    case SettingsTab::paste:
      return Symbol::docOnClipboard;
    case SettingsTab::about:
      return Symbol::infoCircle;
  }
  return Symbol::gearshape;
}

// A button drawn entirely by hand: the selected tab gets the brand gradient, a hovered or focused
// one a faint fill, and the rest no background.
class TabButton : public QAbstractButton {
 public:
  TabButton(const SettingsTabInfo& info, const SettingsTab& selected)
      : info_(info), selected_(selected) {
    setObjectName(QLatin1String(info.id));
    setText(QLatin1String(info.title));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = selected_ == info_.tab;
    const QRectF shape = QRectF(rect());
    if (on) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Palette::brandGradient(shape));
      painter.drawRoundedRect(shape, 8, 8);
    } else if (underMouse() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Palette::fill());
      painter.drawRoundedRect(shape, 8, 8);
    }
    const QColor ink = on ? Palette::white(1) : Palette::textSecondary();
    // The symbol is 12 points square, 12 in from the left and centred vertically: at height 32 its
    // top is at 10.
    paintSymbol(painter, symbolOf(info_.tab), QRectF(12, (height() - 12) / 2.0, 12, 12), ink);
    painter.setFont(Typography::label());
    painter.setPen(ink);
    // The text starts at 34, after the 12-point inset, the 12-point symbol and a 10-point gap.
    // width − 34 keeps its right edge at the button's edge.
    painter.drawText(QRectF(12 + 12 + 10, 0, width() - 34, height()), Qt::AlignVCenter, text());
  }
  // Hover changes only the drawing, so entering and leaving ask for a repaint before the base
  // handling runs.
  void enterEvent(QEnterEvent* event) override {
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    QAbstractButton::leaveEvent(event);
  }

 private:
  const SettingsTabInfo& info_;
  const SettingsTab& selected_;
};

}  // namespace

SettingsSidebar::SettingsSidebar(SettingsNavigator& navigator, QWidget* parent) : QWidget(parent) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 16, 12, 16);
  column->setSpacing(2);
  auto* heading = new QLabel(QStringLiteral("Settings"));
  heading->setFont(Typography::brandFont(13, QFont::Bold));
  QPalette palette = heading->palette();
  palette.setColor(QPalette::WindowText, Palette::textSecondary());
  heading->setPalette(palette);
  heading->setContentsMargins(12, 0, 0, 0);
  column->addWidget(heading);
  column->addSpacing(16);
  for (const SettingsTabInfo& info : allSettingsTabs()) {
    auto* button = new TabButton(info, selected_);
    connect(button, &QAbstractButton::clicked, &navigator,
            [&navigator, id = QLatin1String(info.id)] { navigator.setSelectedTabID(id); });
    column->addWidget(button);
  }
  column->addStretch(1);
}

void SettingsSidebar::setSelected(SettingsTab tab) {
  selected_ = tab;
  update();
  // Every child, the buttons included, is asked to repaint, since each reads selected_ only in
  // paintEvent.
  for (QWidget* child : findChildren<QWidget*>()) child->update();
}

void SettingsSidebar::paintEvent(QPaintEvent* /*event*/) {
  // Translucent black over the window's background darkens the sidebar.
  QPainter(this).fillRect(rect(), Palette::withAlpha(Palette::black(), 0.2));
}

}  // namespace murmelo
