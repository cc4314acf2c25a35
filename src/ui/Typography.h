#pragma once

#include <QFont>

namespace murmelo {

// The brand typeface and the type scale every view uses. Sizes are in points, as designed;
// Qt takes them as pixel sizes so that a view measures the same on every screen scale.
class Typography {
 public:
  // Makes the bundled brand typeface available to this process, once; without the font
  // file the program writes one log line and uses the system font.
  static void registerFonts();

  // The brand typeface at `size` and `weight`, or the system font when it is not available.
  static QFont brandFont(double size, QFont::Weight weight);

  static QFont title();        // brand 24 semibold
  static QFont bodyLarge();    // system 18 regular
  static QFont body();         // system 15 regular
  static QFont label();        // system 13 medium
  static QFont caption();      // system 12 medium
  static QFont monoLabel();    // system mono 14 medium
  static QFont monoCaption();  // system mono 11 medium

  // The system interface font (or its monospaced design) at a size and weight, for the few
  // texts the scale above does not name.
  static QFont system(double size, QFont::Weight weight);
  static QFont systemMono(double size, QFont::Weight weight);
};

}  // namespace murmelo
