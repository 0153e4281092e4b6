// vesa.h: the DPMI services that reach the real-mode video BIOS, the VESA
// BIOS's records, and the discovery of the card's modes into the ModeTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/surface.h"

#define MAX_MODES 100             // ModeTable slots; a 101st admitted mode ends the program
#define MAX_MODE_NUMBERS 256      // modeNumbers slots; a longer BIOS list is cut here
#define CARD_TEXT_SIZE 128        // cardText: 127 characters and the terminating zero
#define MODE_DESCRIPTION_SIZE 100 // a description: 99 characters and the terminating zero
#define CONVENTIONAL_BLOCK_SIZE 8192
#define VBE_STATUS_OK 0x004F // AX after a VESA BIOS call that was answered and succeeded
// cardText of a card whose BIOS does not answer 4F00h with VBE_STATUS_OK.
#define NO_VESA_CARD_TEXT "This card has no VESA BIOS: only the VGA mode is offered"

struct VIDMODE {
    uint8_t isMode13h;
    uint16_t modeNumber;
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t bitsPerPixel;
    uint8_t pixelFormat;  // PixelFormatFlag
    uint32_t frameBuffer; // physical LFB address; the mapping's linear address once chosen
    char description[MODE_DESCRIPTION_SIZE];
    uint16_t bytesPerScanLine;
    uint8_t redFieldPosition, greenFieldPosition, blueFieldPosition, rsvdFieldPosition;
    uint8_t redMaskSize, greenMaskSize, blueMaskSize, rsvdMaskSize;
};

extern VIDMODE ModeTable[MAX_MODES];
extern int modeCount;                          // slots of ModeTable in use
extern char cardText[CARD_TEXT_SIZE];          // the card's line on the setup screen
extern uint16_t modeNumbers[MAX_MODE_NUMBERS]; // the BIOS's mode list of the last discovery
extern const char* const memoryModelNames[8];

// One block of conventional memory: segment:0 from real mode, selector:0 here.
struct ConventionalBlock {
    uint16_t segment;
    uint16_t selector;
};

// The DPMI real-mode call structure of function 0300h.
struct __attribute__((packed)) RMSTRUCT {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RMSTRUCT) == 50);
static_assert(offsetof(RMSTRUCT, edi) == 0 && offsetof(RMSTRUCT, esi) == 4 &&
              offsetof(RMSTRUCT, ebp) == 8 && offsetof(RMSTRUCT, reserved) == 12 &&
              offsetof(RMSTRUCT, ebx) == 16 && offsetof(RMSTRUCT, edx) == 20 &&
              offsetof(RMSTRUCT, ecx) == 24 && offsetof(RMSTRUCT, eax) == 28 &&
              offsetof(RMSTRUCT, flags) == 32 && offsetof(RMSTRUCT, es) == 34 &&
              offsetof(RMSTRUCT, ds) == 36 && offsetof(RMSTRUCT, fs) == 38 &&
              offsetof(RMSTRUCT, gs) == 40 && offsetof(RMSTRUCT, ip) == 42 &&
              offsetof(RMSTRUCT, cs) == 44 && offsetof(RMSTRUCT, sp) == 46 &&
              offsetof(RMSTRUCT, ss) == 48);

// The VBE's VbeInfoBlock (function 4F00h); far pointers are segment:offset.
// The machine's BIOS writes the same layout (a test ties the two).
struct __attribute__((packed)) VESA {
    char VbeSignature[4];
    uint16_t VbeVersion;
    uint32_t OemStringPtr;
    uint8_t Capabilities[4];
    uint32_t VideoModePtr;
    uint16_t TotalMemory; // in 64 KB units
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};
static_assert(sizeof(VESA) == 512);
static_assert(offsetof(VESA, OemStringPtr) == 6 && offsetof(VESA, VideoModePtr) == 14 &&
              offsetof(VESA, TotalMemory) == 18 && offsetof(VESA, Reserved) == 34 &&
              offsetof(VESA, OemData) == 256);

// The leading part of the VBE's ModeInfoBlock (function 4F01h), up to PhysBasePtr.
struct __attribute__((packed)) VESAMODE {
    uint16_t ModeAttributes; // bit 7: a linear frame buffer is available
    uint8_t WinAAttributes, WinBAttributes;
    uint16_t WinGranularity, WinSize, WinASegment, WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution, YResolution;
    uint8_t XCharSize, YCharSize, NumberOfPlanes, BitsPerPixel, NumberOfBanks, MemoryModel,
        BankSize, NumberOfImagePages, Reserved;
    uint8_t RedMaskSize, RedFieldPosition, GreenMaskSize, GreenFieldPosition, BlueMaskSize,
        BlueFieldPosition, RsvdMaskSize, RsvdFieldPosition, DirectColorModeInfo;
    uint32_t PhysBasePtr;
};
static_assert(sizeof(VESAMODE) == 44);
static_assert(offsetof(VESAMODE, BytesPerScanLine) == 16 && offsetof(VESAMODE, XResolution) == 18 &&
              offsetof(VESAMODE, BitsPerPixel) == 25 && offsetof(VESAMODE, MemoryModel) == 27 &&
              offsetof(VESAMODE, RedMaskSize) == 31 &&
              offsetof(VESAMODE, RsvdFieldPosition) == 38 && offsetof(VESAMODE, PhysBasePtr) == 40);

// DPMI services (interrupt 31h).
void AllocConventionalBlock(uint32_t size); // fills the ConventionalBlock
void FreeConventionalBlock(void);           // gives the ConventionalBlock back
// Runs a real-mode interrupt with the given 16-bit registers; the call
// structure as it came back is copied into `out`.
void RealModeInterrupt(int number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t es,
                       uint16_t di, uint16_t ds, uint16_t si, RMSTRUCT* out);
void LockLinearMemory(uint32_t* address, uint32_t size); // *address: physical in, linear out
void UnlockLinearMemory(uint32_t address);               // releases a LockLinearMemory mapping

// Discovery.
void discover_modes(int maxWidth, int maxHeight,
                    int depthMask); // appends to ModeTable, sets cardText
// The card line, the BIOS's mode list, the VGA entry when the mask has 8 bpp, then each probe.
void scan_mode_list(const VESA* info, int maxWidth, int maxHeight, int depthMask);
void probe_mode(uint16_t number, int maxWidth, int maxHeight, int depthMask); // appends if admitted
// Appends a copy of the record; ends the program when the table is full.
void mode_table_add(const VIDMODE* mode);
int depth_to_flag(int bitsPerPixel); // PixelFormatFlag of a depth; 255 for any other
