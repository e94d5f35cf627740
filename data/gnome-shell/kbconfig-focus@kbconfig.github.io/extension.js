// Tells kbconfig (io.github.kbconfig.Focus on the session bus) which window
// is in front: each time another one comes there or its title changes, and
// when kbconfig starts (its name appears on the bus).
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const SERVICE = 'io.github.kbconfig.Focus';
const PATH = '/io/github/kbconfig/Focus';

export default class KbconfigFocusExtension extends Extension {
    enable() {
        this._window = null;
        this._titleId = 0;
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, SERVICE, Gio.BusNameWatcherFlags.NONE,
            () => this._tell(), null);
        this._follow();
    }

    disable() {
        global.display.disconnect(this._focusId);
        Gio.bus_unwatch_name(this._watchId);
        this._unfollowTitle();
        this._window = null;
    }

    _follow() {
        this._unfollowTitle();
        this._window = global.display.focus_window;
        if (this._window)
            this._titleId = this._window.connect('notify::title', () => this._tell());
        this._tell();
    }

    _unfollowTitle() {
        if (this._window && this._titleId)
            this._window.disconnect(this._titleId);
        this._titleId = 0;
    }

    _tell() {
        const w = this._window;
        const pid = w ? w.get_pid() : 0;
        const args = new GLib.Variant('(ssu)', [
            w ? (w.get_wm_class() ?? '') : '',
            w ? (w.get_title() ?? '') : '',
            pid > 0 ? pid : 0,
        ]);
        Gio.DBus.session.call(SERVICE, PATH, SERVICE, 'Activated', args, null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, null);
    }
}
