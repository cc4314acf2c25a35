/*
 * Makes a centered label with the given UTF-8 text in the body font, with secondary text on black.
 * autoFillBackground is set so the palette's window color is actually painted.
 */
#include "app/WindowFactories.h"
#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QLabel>

namespace murmelo {

std::unique_ptr<QWidget> makePlaceholderView(const char* what) {
  auto label = std::make_unique<QLabel>(QString::fromUtf8(what));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(Typography::body());
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Palette::black());
  palette.setColor(QPalette::WindowText, Palette::textSecondary());
  label->setPalette(palette);
  label->setAutoFillBackground(true);
  return label;
}

}  // namespace murmelo
