#include "frontend/entry/entry_values.h"

namespace Ombrel {

TEntryValues& ProcessEntryValues() {
    static TEntryValues values;
    return values;
}

} // namespace Ombrel
