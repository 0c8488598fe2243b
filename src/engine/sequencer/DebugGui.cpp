/*
 * Keeps the tools state: parameter registrations are dropped, watch values are found by name or
 * appended, and notifications are copied into a ring of fixed slots.
 */
#include "engine/sequencer/DebugGui.h"

#include "engine/sequencer/ImCurveEdit.h"

#include <cstring>

namespace {

// Always an owned copy: the caller's text may be a temporary and a view need not end in a zero.
// Size 0 first, so that growing the slot copies none of its old text.
void copy_text(InlineString<256>& slot, std::string_view text)
{
    slot.size = 0;
    // Example: a 300-byte text reserves 301 bytes, room for the zero written after it.
    slot.reserve(text.size() + 1);
    std::memcpy(slot.data(), text.data(), text.size());
    slot.data()[text.size()] = '\0';
    slot.size = text.size();
}

} // namespace

DebugGui::DebugGui() { timeline.curve_editor = ImCurveEdit::edit; }

void DebugGui::add_int(std::string_view, int32_t*, ParamOptions) {}

void DebugGui::add_float(std::string_view, float*, ParamOptions) {}

void DebugGui::add_vec2(std::string_view name, vec2* value, ParamOptions options)
{
    // The kind is set, then the call goes on to add_float, which keeps nothing.
    options.kind = 2;
    add_float(name, &value->x, options);
}

void DebugGui::add_vec3(std::string_view name, vec3* value, ParamOptions options)
{
    options.kind = 3;
    add_float(name, &value->x, options);
}

void DebugGui::add_bool(std::string_view, bool*, ParamOptions) {}

void DebugGui::add_lut_library(LutLibrary* library) { lut_libraries.push_back(library); }

NamedValue& DebugGui::find_or_add_value(std::string_view name)
{
    // Linear search in registration order.
    for (NamedValue& v : values)
        if (v.name == name)
            return v;
    // A new value keeps kind 0 and zeros until the show_* call that asked for it sets them.
    values.push_back(NamedValue{std::string(name)});
    return values.back();
}

NamedValue& DebugGui::show_float(std::string_view name, float value)
{
    NamedValue& v = find_or_add_value(name);
    v.kind = 0;
    v.value[0] = value;
    return v;
}

NamedValue& DebugGui::show_vec2(std::string_view name, vec2 value)
{
    NamedValue& v = find_or_add_value(name);
    v.kind = 2;
    v.value[0] = value.x;
    v.value[1] = value.y;
    return v;
}

NamedValue& DebugGui::show_vec3(std::string_view name, vec3 value)
{
    NamedValue& v = find_or_add_value(name);
    v.kind = 3;
    v.value = {value.x, value.y, value.z};
    return v;
}

void DebugGui::notify(std::string_view text)
{
    // The index moves before the write: starting at 0, the first post fills slot 1, and after slot
    // 19 the next post goes to slot 0.
    last_notification = (last_notification + 1) % notification_count;
    notification_ages[last_notification] = 0.0f;
    copy_text(notifications[last_notification], text);
}
