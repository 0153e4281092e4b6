// vesa.cpp: the DPMI bridge to the real-mode video BIOS and the discovery of
// the card's VESA modes into the ModeTable.
#include "video/vesa.h"

#include <cstdio>
#include <cstring>

#include "platform/fatal_end.h"
#include "platform/pc.h"

// ModeTable is fixed at MAX_MODES records: a mode that would be the 101st
// ends the program (mode_table_add), it is never dropped.
VIDMODE ModeTable[MAX_MODES];
int modeCount;
char cardText[CARD_TEXT_SIZE];
// modeNumbers holds MAX_MODE_NUMBERS numbers: a longer BIOS list is cut there.
uint16_t modeNumbers[MAX_MODE_NUMBERS];
const char* const memoryModelNames[8] = {"Text",
                                         "CGA graphics",
                                         "Hercules Graphics",
                                         "EGA 16 color",
                                         "Packed pixels",
                                         "Non chain 4 256 color modes",
                                         "Direct 15/16/24/32 bit",
                                         "YUV (luminance-chrominance, also called YIQ)"};

// The VGA mode 13h, heading the list whenever 8 bits per pixel are asked for.
static const VIDMODE vgaEntry = {.isMode13h = 1,
                                 .modeNumber = 0x13,
                                 .xResolution = 320,
                                 .yResolution = 200,
                                 .bitsPerPixel = 8,
                                 .pixelFormat = PIXEL_8BPP,
                                 .frameBuffer = 0xA0000,
                                 .description = " 320 x  200 x 8bpp   Poor old video mode...",
                                 .bytesPerScanLine = 320,
                                 .redFieldPosition = 0,
                                 .greenFieldPosition = 0,
                                 .blueFieldPosition = 0,
                                 .rsvdFieldPosition = 0,
                                 .redMaskSize = 0,
                                 .greenMaskSize = 0,
                                 .blueMaskSize = 0,
                                 .rsvdMaskSize = 0};

static ConventionalBlock dosBlock; // the one block of a discovery
static int modeNumberCount;        // numbers in modeNumbers

#define FIRST_MEGABYTE 0x100000u

// Copies size bytes of conventional memory at a flat address; 0 when the
// range leaves the first megabyte or cannot be reached.
static int conventional_read(uint32_t address, void* out, uint32_t size) {
    if (address >= FIRST_MEGABYTE || size > FIRST_MEGABYTE - address)
        return 0;
    const uint8_t* from = pc_linear(address, size);
    if (from == nullptr)
        return 0;
    memcpy(out, from, size);
    return 1;
}

// The flat address of a real-mode segment:offset far pointer.
static uint32_t far_to_flat(uint32_t farPointer) {
    return (farPointer >> 16) * 16 + (farPointer & 0xFFFF);
}

void AllocConventionalBlock(uint32_t size) {
    REGS regs{};
    regs.eax = 0x0100;
    regs.ebx = size / 16 + 1;
    pc_interrupt(0x31, &regs);
    dosBlock.segment = static_cast<uint16_t>(regs.eax);
    dosBlock.selector = static_cast<uint16_t>(regs.edx);
}

void FreeConventionalBlock(void) {
    REGS regs{};
    regs.eax = 0x0101;
    regs.edx = dosBlock.selector;
    pc_interrupt(0x31, &regs);
    dosBlock.selector = 0;
}

void RealModeInterrupt(int number, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t es,
                       uint16_t di, uint16_t ds, uint16_t si, RMSTRUCT* out) {
    RMSTRUCT call{};
    call.eax = ax;
    call.ebx = bx;
    call.ecx = cx;
    call.edx = dx;
    call.esi = si;
    call.edi = di;
    call.es = es;
    call.ds = ds;
    REGS regs{};
    regs.eax = 0x0300;
    regs.ebx = static_cast<uint32_t>(number & 0xFF); // BL = interrupt, BH = 0
    regs.ecx = 0;                                    // no stack words
    regs.block = &call;                              // ES:EDI
    pc_interrupt(0x31, &regs);
    *out = call;
}

void LockLinearMemory(uint32_t* address, uint32_t size) {
    REGS regs{};
    regs.eax = 0x0800;
    regs.ebx = *address >> 16;
    regs.ecx = *address & 0xFFFF;
    regs.esi = size >> 16;
    regs.edi = size & 0xFFFF;
    pc_interrupt(0x31, &regs);
    *address = (regs.ebx & 0xFFFF) << 16 | (regs.ecx & 0xFFFF);
}

void UnlockLinearMemory(uint32_t address) {
    REGS regs{};
    regs.eax = 0x0801;
    regs.ebx = address >> 16;
    regs.ecx = address & 0xFFFF;
    pc_interrupt(0x31, &regs);
}

int depth_to_flag(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 8:
        return PIXEL_8BPP;
    case 15:
        return PIXEL_15BPP;
    case 16:
        return PIXEL_16BPP;
    case 24:
        return PIXEL_24BPP;
    case 32:
        return PIXEL_32BPP;
    default:
        return PIXEL_OTHER;
    }
}

void mode_table_add(const VIDMODE* mode) {
    if (modeCount >= MAX_MODES)
        fatal_end("\nError..more than 100 modes", 0);
    ModeTable[modeCount] = *mode;
    modeCount++;
}

void probe_mode(uint16_t number, int maxWidth, int maxHeight, int depthMask) {
    RMSTRUCT call;
    RealModeInterrupt(0x10, 0x4F01, 0, number, 0, dosBlock.segment, 0, 0, 0, &call);
    VESAMODE info{}; // an unreadable block leaves it zero: 0 bits per pixel, rejected
    conventional_read(static_cast<uint32_t>(dosBlock.segment) * 16, &info, sizeof info);

    if (info.BitsPerPixel < 8)
        return;
    int flag = depth_to_flag(info.BitsPerPixel);
    if ((flag & depthMask) == 0)
        return;
    if (info.XResolution > maxWidth || info.YResolution > maxHeight)
        return;
    if ((info.ModeAttributes & 0x80) == 0)
        return;

    // memoryModelNames knows models 0 to 7; any other shows as "Unknown".
    const char* model = info.MemoryModel < 8 ? memoryModelNames[info.MemoryModel] : "Unknown";
    VIDMODE mode{};
    mode.isMode13h = 0;
    mode.modeNumber = number;
    mode.xResolution = info.XResolution;
    mode.yResolution = info.YResolution;
    mode.bitsPerPixel = info.BitsPerPixel;
    mode.pixelFormat = static_cast<uint8_t>(flag);
    mode.frameBuffer = info.PhysBasePtr;
    snprintf(mode.description, sizeof mode.description, "%4d x %4d x%2d-bpp, %08x, %s",
             info.XResolution, info.YResolution, info.BitsPerPixel, info.PhysBasePtr, model);
    mode.bytesPerScanLine = info.BytesPerScanLine;
    mode.redFieldPosition = info.RedFieldPosition;
    mode.greenFieldPosition = info.GreenFieldPosition;
    mode.blueFieldPosition = info.BlueFieldPosition;
    mode.rsvdFieldPosition = info.RsvdFieldPosition;
    mode.redMaskSize = info.RedMaskSize;
    mode.greenMaskSize = info.GreenMaskSize;
    mode.blueMaskSize = info.BlueMaskSize;
    mode.rsvdMaskSize = info.RsvdMaskSize;
    mode_table_add(&mode);
}

void scan_mode_list(const VESA* info, int maxWidth, int maxHeight, int depthMask) {
    // The OEM string has no fixed length: it is read up to its zero, the end
    // of the first megabyte, or the room of cardText, whichever comes first.
    char oem[CARD_TEXT_SIZE];
    uint32_t at = far_to_flat(info->OemStringPtr);
    size_t length = 0;
    while (length < sizeof oem - 1) {
        char ch;
        if (!conventional_read(at + static_cast<uint32_t>(length), &ch, 1) || ch == 0)
            break;
        oem[length++] = ch;
    }
    oem[length] = 0;
    // The line is formatted in full and then cut to the room of cardText.
    char line[CARD_TEXT_SIZE + 64];
    snprintf(line, sizeof line, "%s with %dKB. [%c%c%c%c] %04x ", oem, info->TotalMemory * 64,
             info->VbeSignature[0], info->VbeSignature[1], info->VbeSignature[2],
             info->VbeSignature[3], info->VbeVersion);
    size_t cut = 0;
    for (; cut < sizeof cardText - 1 && line[cut] != 0; cut++)
        cardText[cut] = line[cut];
    cardText[cut] = 0;

    // Every number is copied before the first probe reuses the block; the
    // list ends at 0xFFFF, at MAX_MODE_NUMBERS numbers, or where conventional
    // memory ends.
    uint32_t list = far_to_flat(info->VideoModePtr);
    modeNumberCount = 0;
    while (modeNumberCount < MAX_MODE_NUMBERS) {
        uint16_t number;
        if (!conventional_read(list + 2 * static_cast<uint32_t>(modeNumberCount), &number, 2) ||
            number == 0xFFFF)
            break;
        modeNumbers[modeNumberCount++] = number;
    }

    if (depthMask & PIXEL_8BPP)
        mode_table_add(&vgaEntry);
    for (int i = 0; i < modeNumberCount; i++)
        probe_mode(modeNumbers[i], maxWidth, maxHeight, depthMask);
}

void discover_modes(int maxWidth, int maxHeight, int depthMask) {
    AllocConventionalBlock(CONVENTIONAL_BLOCK_SIZE);
    RMSTRUCT call;
    RealModeInterrupt(0x10, 0x4F00, 0, 0, 0, dosBlock.segment, 0, 0, 0, &call);
    if ((call.eax & 0xFFFF) == VBE_STATUS_OK) {
        VESA info{};
        conventional_read(static_cast<uint32_t>(dosBlock.segment) * 16, &info, sizeof info);
        scan_mode_list(&info, maxWidth, maxHeight, depthMask);
    } else {
        // A card without a VESA BIOS leaves the block as it was: nothing in
        // it is the card's. The setup screen says so and offers mode 13h alone.
        snprintf(cardText, sizeof cardText, "%s", NO_VESA_CARD_TEXT);
        if (depthMask & PIXEL_8BPP)
            mode_table_add(&vgaEntry);
    }
    FreeConventionalBlock();
}
