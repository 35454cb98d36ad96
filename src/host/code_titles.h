// Parameter titles of the info tables, as the event editor asks for them.
#pragma once

#include <cstdint>

namespace lumenfall {

// Loads the title of parameter `index` of the entry with code `code` in `table`
// into `buffer` (at most capacity - 1 characters and a zero). A parameter whose
// title id is 0 shows the text of the entry's item in menu `menuId`, found by its
// command id through the submenus. An unknown code or parameter, a missing menu or
// item, a null buffer or a capacity below 1 leaves the buffer as it was.
void GetCodeTitle(const std::int16_t* table, std::int16_t code, int index, unsigned menuId, wchar_t* buffer,
                  std::int16_t capacity);

}  // namespace lumenfall
