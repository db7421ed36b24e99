#include "frame/key_bindings.h"

#include <algorithm>
#include <cctype>

#include "frame/settings.h"

namespace {

const char* const SETTING_KEYS[kit::BIND_COUNT] = {"bind_left",    "bind_right",   "bind_up",      "bind_down",
                                                   "bind_button1", "bind_button2", "bind_button3", "bind_watch"};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string labelOf(const kit::Binding& b) {
    if (!b.keys.empty()) return upper(kit::inputName(b.keys.front()));
    if (!b.pads.empty()) return upper(kit::inputName(b.pads.front()));
    return "-";
}

}  // namespace

const char* bindingSettingKey(int button) {
    return button >= 0 && button < kit::BIND_COUNT ? SETTING_KEYS[button] : "";
}

void applyBindingSettings() {
    kit::Bindings table = kit::defaultBindings();
    for (int b = 0; b < kit::BIND_COUNT; ++b) {
        kit::Binding parsed;
        auto value = settings::getChecked(
            SETTING_KEYS[b], [&](const std::string& v) { return kit::parseBinding(v, parsed); },
            "the default keys " + kit::bindingText(table[b]));
        if (value) table[b] = parsed;
    }
    kit::setBindings(table);
}

bool saveBindings(const kit::Bindings& table) {
    kit::setBindings(table);
    const kit::Bindings defaults = kit::defaultBindings();
    bool ok = true;
    for (int b = 0; b < kit::BIND_COUNT; ++b) {
        auto stored = settings::current().get(SETTING_KEYS[b]);
        if (table[b] == defaults[b]) {
            if (stored) {
                settings::current().erase(SETTING_KEYS[b]);
                ok = settings::save() && ok;
            }
        } else if (std::string text = kit::bindingText(table[b]); stored != text) {
            ok = settings::setAndSave(SETTING_KEYS[b], text) && ok;
        }
    }
    return ok;
}

std::string keyLabel(int button) {
    if (button < 0 || button >= kit::BIND_COUNT) return "-";
    return labelOf(kit::bindings()[button]);
}

std::string decideKeyName() {
    const auto& keys = kit::bindings()[kit::BIND_BUTTON1].keys;
    if (std::find(keys.begin(), keys.end(), kit::inputByName("return")) != keys.end()) return "ENTER";
    return keyLabel(kit::BIND_BUTTON1);
}

std::string withBoundKeys(const std::string& text) {
    const kit::Bindings defaults = kit::defaultBindings();
    for (int b : {kit::BIND_BUTTON1, kit::BIND_BUTTON2, kit::BIND_BUTTON3}) {
        const std::string old = labelOf(defaults[b]);
        // The key's name stands alone: "Z:" or "Zﾎﾞﾀﾝ", not a word starting with Z.
        if (text.compare(0, old.size(), old) == 0 &&
            (text.size() == old.size() || !std::isalnum(static_cast<unsigned char>(text[old.size()]))))
            return keyLabel(b) + text.substr(old.size());
    }
    return text;
}
