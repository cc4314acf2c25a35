#include "settings/views/SettingsView.h"

#include "core/PreferenceFileWatcher.h"
#include "ui/Palette.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/AboutTab.h"
#include "settings/views/AudioTab.h"
#include "settings/views/GeneralTab.h"
#include "settings/views/HotkeyTab.h"
#include "settings/views/ModelTab.h"
#include "settings/views/PasteTab.h"
#include "settings/views/SettingsPage.h"
#include "settings/views/SettingsSidebar.h"
#include "transcription/ModelDownloads.h"

#include <QHBoxLayout>
#include <QPainter>

namespace murmelo {

SettingsView::SettingsView(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      downloads_(std::make_unique<ModelDownloads>(context_.models, context_.transcription)),
      watcher_(std::make_unique<PreferenceFileWatcher>(context_.preferences)) {
  setStyleSheet(SettingsPage::controlStyleSheet());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::backgroundRaised());
  palette.setColor(QPalette::WindowText, Palette::textPrimary());
  palette.setColor(QPalette::Text, Palette::textPrimary());
  palette.setColor(QPalette::PlaceholderText, Palette::textTertiary());
  palette.setColor(QPalette::ButtonText, Palette::textPrimary());
  setPalette(palette);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new SettingsSidebar(context_.navigator);
  row->addWidget(sidebar_);
  row->addSpacing(1);  // the divider, painted
  pageSlot_ = new QVBoxLayout;
  pageSlot_->setContentsMargins(0, 0, 0, 0);
  row->addLayout(pageSlot_, 1);

  connect(&context_.navigator, &SettingsNavigator::selectedTabIDChanged, this,
          &SettingsView::showSelectedTab);
  showSelectedTab();
}

SettingsView::~SettingsView() = default;

void SettingsView::showSelectedTab() {
  shownTab_ = settingsTabForID(context_.navigator.selectedTabID());
  sidebar_->setSelected(shownTab_);
  if (page_) {
    // Hidden at once: until the event loop deletes it, the old page would still be drawn
    // under the new one (a grab made in between shows both).
    pageSlot_->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  page_ = makePage(shownTab_).release();
  page_->setObjectName(QLatin1String(settingsTabInfo(shownTab_).id));
  pageSlot_->addWidget(page_);
  // A page added to a window on screen would only show on the next turn of the event loop;
  // show it now so that it reads its state before anyone looks at it.
  if (isVisible()) page_->show();
}

std::unique_ptr<QWidget> SettingsView::makePage(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return std::make_unique<GeneralTab>(context_);
    case SettingsTab::hotkey:
      return std::make_unique<HotkeyTab>(context_);
    case SettingsTab::model:
      return std::make_unique<ModelTab>(context_, *downloads_);
    case SettingsTab::audio:
      return std::make_unique<AudioTab>(context_);
    case SettingsTab::paste:
      return std::make_unique<PasteTab>(context_);
    case SettingsTab::about:
      return std::make_unique<AboutTab>(context_);
  }
  return std::make_unique<GeneralTab>(context_);
}

void SettingsView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Palette::backgroundRaised());
  painter.fillRect(QRectF(SettingsSidebar::kWidth, 0, 1, height()), Palette::stroke());
}

}  // namespace murmelo
