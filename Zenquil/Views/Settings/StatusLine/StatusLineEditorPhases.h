#pragma once

#include <initializer_list>

namespace zenquil {

// Which sections a status-line layout editor shows, as a set of bits: display (1) is the
// fact style, item alignment and percentages switch; rowsAndFields (2) is the rows, "Add Row"
// and the custom fields. A value with neither bit shows nothing.
struct StatusLineEditorPhases {
    int rawValue = 0;

    static const StatusLineEditorPhases display;
    static const StatusLineEditorPhases rowsAndFields;

    constexpr StatusLineEditorPhases() = default;
    constexpr explicit StatusLineEditorPhases(int raw)
        : rawValue(raw)
    {
    }
    // The union of the members listed.
    constexpr StatusLineEditorPhases(std::initializer_list<StatusLineEditorPhases> members)
    {
        for (StatusLineEditorPhases member : members)
            rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of the other set is in this one (the empty set is in every set).
    constexpr bool contains(StatusLineEditorPhases other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr StatusLineEditorPhases united(StatusLineEditorPhases other) const
    {
        return StatusLineEditorPhases(rawValue | other.rawValue);
    }
    constexpr StatusLineEditorPhases intersected(StatusLineEditorPhases other) const
    {
        return StatusLineEditorPhases(rawValue & other.rawValue);
    }
    constexpr StatusLineEditorPhases subtracting(StatusLineEditorPhases other) const
    {
        return StatusLineEditorPhases(rawValue & ~other.rawValue);
    }
    constexpr StatusLineEditorPhases symmetricDifference(StatusLineEditorPhases other) const
    {
        return StatusLineEditorPhases(rawValue ^ other.rawValue);
    }

    constexpr StatusLineEditorPhases operator|(StatusLineEditorPhases other) const { return united(other); }
    constexpr StatusLineEditorPhases operator&(StatusLineEditorPhases other) const { return intersected(other); }
    constexpr StatusLineEditorPhases operator^(StatusLineEditorPhases other) const { return symmetricDifference(other); }
    constexpr bool operator==(const StatusLineEditorPhases&) const = default;
};

inline constexpr StatusLineEditorPhases StatusLineEditorPhases::display(1);
inline constexpr StatusLineEditorPhases StatusLineEditorPhases::rowsAndFields(2);

} // namespace zenquil
