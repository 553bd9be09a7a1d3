/* Ombrel's extension plugin interface: what a plugin shared object exports and what the
 * emulator hands it. This header is the whole contract; a plugin includes nothing else
 * of Ombrel. It compiles as C and as C++.
 *
 * A plugin is a shared object loaded with dlopen. It exports plain C functions whose
 * names begin with "OBR_" (declared below with OBR_EXPORT); only OBR_InterfaceVersion and
 * OBR_Initialize are required. OBR_Initialize receives a TPluginHostInfo with the host's
 * 23 callbacks. Every function here uses the platform's C calling convention; integers
 * are fixed-width and little-endian; the records have the x86-64 layouts the
 * _Static_asserts at the end pin down.
 *
 * Threads: most entry points run on the emulation thread; OBR_Sound runs on the sound
 * thread, the four channel entry points on the thread of the plugin's serial device. A
 * thread the plugin starts itself calls BindThread(handle, 1) before it uses callbacks
 * and BindThread(handle, 0) when it is done.
 *
 * An exception that a C++ plugin lets escape from an entry point is caught by the host:
 * the call then counts as returning its default (see each entry point). */

#ifndef OMBREL_PLUGIN_ABI_H
#define OMBREL_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define OBR_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define OBR_EXPORT __attribute__((visibility("default")))
#endif

/* The interface version the host speaks. A plugin answering 5 is accepted as long as it
 * does not export OBR_SetSerialPort (version 5 had no line-level serial devices). */
#define OBR_HOST_VERSION 6
#define OBR_OLDEST_VERSION 5

/* ---- results of the callbacks that return a status ---- */
#define OBR_OK 0
#define OBR_REFUSED 1   /* unknown name, refused by the target, nothing to act on */
#define OBR_BAD_VALUE 2 /* a null pointer, a value out of range, a missing configuration */
#define OBR_NO_SPACE 3  /* no such memory space or device */
#define OBR_UNBOUND 4   /* no plugin is bound to the calling thread */

/* ---- OBR_Event codes ---- */
#define OBR_EVENT_CHAR 0x00       /* value: the character typed in the window */
#define OBR_EVENT_KEY_DOWN 0x01   /* value: Windows virtual-key code */
#define OBR_EVENT_KEY_UP 0x02     /* value: Windows virtual-key code */
#define OBR_EVENT_MOUSE_DOWN 0x03 /* value: (x << 16) | y in screen pixels */
#define OBR_EVENT_FREEZE 0x04     /* the freeze button of the plugin's own cartridge */
#define OBR_EVENT_SNAPSHOT_LOADED 0x40
#define OBR_EVENT_SNAPSHOT_SAVED 0x41
#define OBR_EVENT_SPEED 0x42          /* value: 1 normal, 5 high speed */
#define OBR_EVENT_PAGE_ACTIVE 0x43    /* a menu page became the active board */
#define OBR_EVENT_MACHINE_ACTIVE 0x44 /* the machine became the active board again */

/* ---- TPluginHostInfo.ignoreMask: exports the host must not call ---- */
#define OBR_IGNORE_CALC 0x01      /* OBR_Calc, OBR_InterruptChanged, OBR_BreakPointEvent */
#define OBR_IGNORE_LINES 0x02     /* OBR_GetSerialPort, OBR_SetSerialPort */
#define OBR_IGNORE_CHANNELS 0x04  /* the four OBR_Serial* channel entry points */
#define OBR_IGNORE_MEDIA 0x08     /* OBR_Picture, OBR_Sound */
#define OBR_IGNORE_USER_PORT 0x10 /* OBR_GetUserPort, OBR_SetUserPort */

/* ---- OBR_Configuration modes ---- */
#define OBR_CONFIG_READ 0    /* after initialisation: fill the list */
#define OBR_CONFIG_CHANGED 1 /* the user stepped a value; the list is not read back */
#define OBR_CONFIG_SHOWN 2   /* the plugin page shows the plugin; changes are copied back */

/* ---- OBR_PluginSnapshot modes ---- */
#define OBR_SNAPSHOT_SAVE 0
#define OBR_SNAPSHOT_LOAD 1

/* ---- OBR_InitCartridge outputs ---- */
#define OBR_CARTRIDGE_READ_ONLY 0x01 /* flags: writes are not stored in the image */
#define OBR_CARTRIDGE_IO1 0x10       /* flags: the image answers $DE00-$DEFF */
#define OBR_CARTRIDGE_IO2 0x20       /* flags: the image answers $DF00-$DFFF */
/* The image a cartridge returns: $8000-$9FFF at 0, $A000-$BFFF (and $E000-$FFFF in
 * Ultimax configuration) at $2000, $DE00-$DFFF at $5E00. */
#define OBR_CARTRIDGE_IMAGE_SIZE 24576

/* ---- the serial bus lines of OBR_GetSerialPort and OBR_SetSerialPort (1 = released) */
#define OBR_LINE_ATN 0x01
#define OBR_LINE_CLK 0x02
#define OBR_LINE_DATA 0x04
#define OBR_LINE_SRQ 0x10
#define OBR_LINES_RELEASED 0x1F

/* ---- records ---- */

#define OBR_CONFIG_ITEMS 8
#define OBR_CONFIG_VALUES 8
#define OBR_CONFIG_TEXT 16

/* One item of the plugin page: its name and up to 8 value texts, each NUL-terminated
 * within its 16 bytes. */
typedef struct TPluginListItem {
    int32_t valueCount; /* at most 8 */
    char name[OBR_CONFIG_TEXT];
    char values[OBR_CONFIG_VALUES][OBR_CONFIG_TEXT];
    int32_t selected; /* index of the chosen value */
} TPluginListItem;

typedef struct TPluginConfigList {
    int32_t count; /* items used, at most 8 */
    TPluginListItem items[OBR_CONFIG_ITEMS];
} TPluginConfigList;

/* The processor's registers as OBR_BreakPointEvent gets them and Disassemble fills them. */
typedef struct TPluginRegisters {
    uint8_t status; /* bit 5 always set */
    uint8_t stack;
    uint16_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t opcode;       /* Disassemble only, else 0 */
    uint8_t operandCount; /* instruction length - 1 (Disassemble only) */
    uint8_t operands[3];  /* at most two used, the rest 0 */
    uint32_t reserved0;
    const char* text; /* the disassembly (Disassemble only, else null) */
    uint32_t flags;   /* bit 0: an IRQ source is active; bit 1: an NMI source is active */
    uint32_t reserved1;
} TPluginRegisters;

#define OBR_REGISTERS_IRQ 0x01
#define OBR_REGISTERS_NMI 0x02

/* ---- the host's callbacks (TPluginHostInfo) ----
 * Memory spaces: 0 the Commodore 64, 1-4 the devices 8-11 on the serial bus; -1 the
 * plugin's selected space. Banked configurations 0-6: 0 RAM only, 1 RAM with I/O,
 * 2 BASIC, KERNAL and character ROM, 3 KERNAL and character ROM, 4 RAM with I/O (drive:
 * its ROM), 5 a 16 KB cartridge, 6 the configuration in force. */
typedef void (*OBR_BindThreadFn)(void* handle, int32_t bind);
typedef void* (*OBR_GetPluginHandleFn)(uintptr_t* userData);
typedef int32_t (*OBR_WriteMemoryFn)(int32_t address, int32_t value);
typedef int32_t (*OBR_ReadMemoryFn)(int32_t address, uint8_t* out, int32_t quiet);
typedef int32_t (*OBR_MemoryWatchFn)(int32_t address, int32_t length);
typedef int32_t (*OBR_KeyEventFn)(int32_t virtualKey, int32_t down);
typedef int32_t (*OBR_SetJoystickPortFn)(int32_t port, int32_t bits);
typedef void (*OBR_ShowStatusFn)(const char* text);
typedef void (*OBR_SetInterruptFn)(int32_t line, int32_t state);
typedef int32_t (*OBR_DisassembleFn)(TPluginRegisters* out, int32_t space);
typedef int32_t (*OBR_LoadMachineStateFn)(const void* data, uint32_t size);
typedef int32_t (*OBR_SaveMachineStateFn)(void* buffer, uint32_t* size);
typedef const void* (*OBR_GetValueFn)(const char* name);
typedef int32_t (*OBR_SetPaddlesFn)(int32_t port, int32_t a, int32_t b);
typedef int32_t (*OBR_SetValueFn)(const char* name, const uint32_t* value);
typedef int32_t (*OBR_SetBreakpointFn)(int32_t address, int32_t set);
typedef const uint32_t* (*OBR_GetBankMapFn)(void);
typedef int32_t (*OBR_WriteMemoryBankedFn)(int32_t address, int32_t value, int32_t space,
                                           int32_t config);
typedef int32_t (*OBR_ReadMemoryBankedFn)(int32_t address, uint8_t* out, int32_t quiet,
                                          int32_t space, int32_t config);
typedef int32_t (*OBR_SelectSpaceFn)(int32_t space);
typedef int32_t (*OBR_ConnectDeviceFn)(int32_t number, int32_t operation, int32_t create,
                                       const void* image, uint32_t size);
typedef int32_t (*OBR_GetDiskImageFn)(int32_t number, void* buffer, uint32_t* size);

/* ConnectDevice operations. */
#define OBR_DEVICE_REMOVE 0
#define OBR_DEVICE_PLUGIN 1
#define OBR_DEVICE_1541 2
#define OBR_DEVICE_PRINTER 3

typedef struct TPluginHostInfo {
    uint32_t size; /* in: sizeof(TPluginHostInfo) */
    uint32_t reserved0;
    void* window;          /* in: the emulator window (an SDL_Window*), null without one */
    void* plugin;          /* in: the host's handle for this plugin */
    const char* entryText; /* in: the command line's entry text; valid during the call */
    uint16_t hostVersion;  /* in: OBR_HOST_VERSION */
    uint16_t deviceNumber; /* in/out: 8 on entry; the serial device number wanted */
    uint32_t reserved1;
    const char* name;    /* out: the plugin's name (null: empty) */
    const char* version; /* out: its version text (null: empty) */
    uintptr_t userData;  /* out: returned later by GetPluginHandle */
    uint32_t ignoreMask; /* out: OBR_IGNORE_* bits (low byte read) */
    uint32_t reserved2;
    /* The callbacks; AddMemoryWatch and RemoveMemoryWatch are null unless the plugin
     * exports OBR_MemoryEvent. */
    OBR_BindThreadFn BindThread;
    OBR_GetPluginHandleFn GetPluginHandle;
    OBR_WriteMemoryFn WriteMemory;
    OBR_ReadMemoryFn ReadMemory;
    OBR_MemoryWatchFn AddMemoryWatch;
    OBR_MemoryWatchFn RemoveMemoryWatch;
    OBR_KeyEventFn KeyEvent;
    OBR_SetJoystickPortFn SetJoystickPort;
    OBR_ShowStatusFn ShowStatus;
    OBR_SetInterruptFn SetInterrupt;
    OBR_DisassembleFn Disassemble;
    OBR_LoadMachineStateFn LoadMachineState;
    OBR_SaveMachineStateFn SaveMachineState;
    OBR_GetValueFn GetValue;
    OBR_SetPaddlesFn SetPaddles;
    OBR_SetValueFn SetValue;
    OBR_SetBreakpointFn SetBreakpoint;
    OBR_GetBankMapFn GetBankMap;
    OBR_WriteMemoryBankedFn WriteMemoryBanked;
    OBR_ReadMemoryBankedFn ReadMemoryBanked;
    OBR_SelectSpaceFn SelectSpace;
    OBR_ConnectDeviceFn ConnectDevice;
    OBR_GetDiskImageFn GetDiskImage;
} TPluginHostInfo;

/* ---- the entry points a plugin may export, in the order the host looks them up ---- */
typedef int32_t (*OBR_InterfaceVersionFn)(void);
typedef void (*OBR_CalcFn)(uint32_t cycles);
typedef void (*OBR_ResetFn)(void);
typedef void (*OBR_EventFn)(int32_t code, int32_t value);
/* Non-zero lets the watched access go on; 0: the plugin took it over. */
typedef int32_t (*OBR_MemoryEventFn)(int32_t address, uint8_t* data, int32_t isWrite,
                                     int32_t quiet);
typedef void (*OBR_DeinitializeFn)(void);
typedef void (*OBR_ConfigurationFn)(int32_t mode, TPluginConfigList* list);
typedef uint8_t (*OBR_GetSerialPortFn)(void);
typedef void (*OBR_SetSerialPortFn)(int32_t lines);
typedef void (*OBR_SerialOpenChannelFn)(int32_t channel, const char* name, int32_t nameLength,
                                        int32_t talk);
typedef void (*OBR_SerialCloseChannelFn)(int32_t channel);
typedef void (*OBR_SerialRecvDataFn)(int32_t channel, const uint8_t* data, int32_t length,
                                     int32_t last);
/* The bytes written (at most capacity); *last is 1 on entry, 0 when more follows. */
typedef int32_t (*OBR_SerialRequestDataFn)(int32_t channel, uint8_t* buffer, int32_t capacity,
                                           int32_t* last);
typedef void (*OBR_PictureFn)(int32_t format, int32_t width, int32_t height,
                              const uint32_t* pixels);
typedef void (*OBR_SoundFn)(int32_t format, int32_t rate, int32_t count, const int16_t* samples);
typedef void (*OBR_InterruptChangedFn)(int32_t line, int32_t asserted);
typedef uint8_t* (*OBR_InitCartridgeFn)(int32_t* mode, int32_t* flags);
typedef int32_t (*OBR_GetUserPortFn)(void);
typedef void (*OBR_SetUserPortFn)(int32_t lines, int32_t second);
typedef void (*OBR_BreakPointEventFn)(TPluginRegisters* registers);
typedef int32_t (*OBR_PluginSnapshotFn)(int32_t mode, uint8_t* data, int32_t size);
/* 0 = success. */
typedef int32_t (*OBR_InitializeFn)(TPluginHostInfo* info);

#ifdef __cplusplus
} /* extern "C" */
#define OBR_STATIC_ASSERT static_assert
#else
#define OBR_STATIC_ASSERT _Static_assert
#endif

/* The layouts plugins are built against. */
OBR_STATIC_ASSERT(sizeof(TPluginListItem) == 152, "config item layout");
OBR_STATIC_ASSERT(sizeof(TPluginConfigList) == 1220, "config list layout");
OBR_STATIC_ASSERT(offsetof(TPluginRegisters, text) == 16, "register record layout");
OBR_STATIC_ASSERT(sizeof(TPluginRegisters) == 32, "register record layout");
OBR_STATIC_ASSERT(offsetof(TPluginHostInfo, hostVersion) == 32, "host info layout");
OBR_STATIC_ASSERT(offsetof(TPluginHostInfo, userData) == 56, "host info layout");
OBR_STATIC_ASSERT(offsetof(TPluginHostInfo, BindThread) == 72, "host info layout");
OBR_STATIC_ASSERT(sizeof(TPluginHostInfo) == 256, "host info layout");

#endif /* OMBREL_PLUGIN_ABI_H */
