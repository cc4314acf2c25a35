
class Extension {
    enable() {
        this._key = new DictationKey();
    }

    disable() {
        this._key.destroy('the Murmelo extension was disabled');
        this._key = null;
    }
}

function init() {
    return new Extension();
}
