/* A plugin written in plain C against the plugin header alone: it counts the cycles the
 * machine reports, and when it is unloaded it prints them with the text of the screen's
 * sixth row (read through the host's callbacks) and the entry text it was given. The
 * end-to-end tests run the emulator with it. */

#include <stdio.h>
#include <string.h>

#include "frontend/plugins/plugin_abi.h"

#define SCREEN 0x0400
#define COLUMNS 40
#define ROW 5

static TPluginHostInfo host;
static unsigned long long cycles;
static char entry[128];

OBR_EXPORT int32_t OBR_InterfaceVersion(void) {
    return OBR_HOST_VERSION;
}

OBR_EXPORT int32_t OBR_Initialize(TPluginHostInfo* info) {
    host = *info;
    snprintf(entry, sizeof entry, "%s", info->entryText ? info->entryText : "");
    info->name = "C Sample";
    info->version = "0.1";
    return 0;
}

OBR_EXPORT void OBR_Calc(uint32_t count) {
    cycles += count;
}

/* A screen code of the upper-case set as the character it shows. */
static char Shown(uint8_t code) {
    if (code >= 1 && code <= 26) return (char)('A' + code - 1);
    if (code >= 32 && code <= 63) return (char)code;
    return '?';
}

OBR_EXPORT void OBR_Deinitialize(void) {
    char row[COLUMNS + 1];
    int length = 0;
    for (int i = 0; i < COLUMNS; ++i) {
        uint8_t code = 0;
        if (host.ReadMemory(SCREEN + ROW * COLUMNS + i, &code, 1) != OBR_OK) break;
        row[length++] = Shown(code);
    }
    while (length > 0 && row[length - 1] == ' ')
        --length;
    row[length] = 0;
    printf("c_sample: cycles %s, row \"%s\", entry \"%s\"\n", cycles > 0 ? "counted" : "none", row,
           entry);
    fflush(stdout);
}
