// GNOME Shell 43 and 44: the extension as a script of the shell's own module system.
/* exported init */
const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

