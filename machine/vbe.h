// vbe.h: the VESA BIOS Extensions' two information blocks, laid out byte
// for byte as the standard gives them: the VbeInfoBlock of function 4F00h
// and the ModeInfoBlock of 4F01h. Far pointers are segment << 16 | offset.
// The show keeps its own copies of the same layouts (video/vesa.h); a test
// ties the two field by field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace machine::vbe {

static_assert(std::endian::native == std::endian::little, "the blocks are little-endian");

struct __attribute__((packed)) InfoBlock {
    char VbeSignature[4]; // "VESA"; a caller asks for the VBE 2.0 block with "VBE2"
    uint16_t VbeVersion;
    uint32_t OemStringPtr;
    uint32_t Capabilities;
    uint32_t VideoModePtr;
    uint16_t TotalMemory; // in 64 KB units
    // VBE 2.0
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222]; // where many BIOSes keep their mode list
    uint8_t OemData[256];  // the strings, for a "VBE2" caller
};
static_assert(sizeof(InfoBlock) == 512);
static_assert(offsetof(InfoBlock, VbeVersion) == 0x04 &&
              offsetof(InfoBlock, OemStringPtr) == 0x06 &&
              offsetof(InfoBlock, Capabilities) == 0x0A &&
              offsetof(InfoBlock, VideoModePtr) == 0x0E &&
              offsetof(InfoBlock, TotalMemory) == 0x12 &&
              offsetof(InfoBlock, OemSoftwareRev) == 0x14 &&
              offsetof(InfoBlock, OemVendorNamePtr) == 0x16 &&
              offsetof(InfoBlock, OemProductNamePtr) == 0x1A &&
              offsetof(InfoBlock, OemProductRevPtr) == 0x1E &&
              offsetof(InfoBlock, Reserved) == 0x22 && offsetof(InfoBlock, OemData) == 0x100);
constexpr std::size_t kInfoBlockV1Bytes = 256; // what a VBE 1.x BIOS writes

struct __attribute__((packed)) ModeInfoBlock {
    uint16_t ModeAttributes; // bit 7: a linear frame buffer is available
    uint8_t WinAAttributes, WinBAttributes;
    uint16_t WinGranularity, WinSize, WinASegment, WinBSegment; // in KB, KB, paragraphs
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    // VBE 1.2
    uint16_t XResolution, YResolution;
    uint8_t XCharSize, YCharSize, NumberOfPlanes, BitsPerPixel, NumberOfBanks, MemoryModel,
        BankSize, NumberOfImagePages, Reserved;
    uint8_t RedMaskSize, RedFieldPosition, GreenMaskSize, GreenFieldPosition, BlueMaskSize,
        BlueFieldPosition, RsvdMaskSize, RsvdFieldPosition, DirectColorModeInfo;
    // VBE 2.0
    uint32_t PhysBasePtr;
    uint32_t OffScreenMemOffset;
    uint16_t OffScreenMemSize;
    // VBE 3.0
    uint16_t LinBytesPerScanLine;
    uint8_t BnkNumberOfImagePages, LinNumberOfImagePages;
    uint8_t LinRedMaskSize, LinRedFieldPosition, LinGreenMaskSize, LinGreenFieldPosition,
        LinBlueMaskSize, LinBlueFieldPosition, LinRsvdMaskSize, LinRsvdFieldPosition;
    uint32_t MaxPixelClock;
    uint8_t Reserved2[190];
};
static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(
    offsetof(ModeInfoBlock, WinASegment) == 8 && offsetof(ModeInfoBlock, BytesPerScanLine) == 16 &&
    offsetof(ModeInfoBlock, XResolution) == 18 && offsetof(ModeInfoBlock, XCharSize) == 22 &&
    offsetof(ModeInfoBlock, BitsPerPixel) == 25 && offsetof(ModeInfoBlock, MemoryModel) == 27 &&
    offsetof(ModeInfoBlock, NumberOfImagePages) == 29 &&
    offsetof(ModeInfoBlock, RedMaskSize) == 31 &&
    offsetof(ModeInfoBlock, RsvdFieldPosition) == 38 &&
    offsetof(ModeInfoBlock, PhysBasePtr) == 40 &&
    offsetof(ModeInfoBlock, LinBytesPerScanLine) == 50 &&
    offsetof(ModeInfoBlock, LinRedMaskSize) == 54 && offsetof(ModeInfoBlock, MaxPixelClock) == 62);

constexpr uint16_t kStatusOk = 0x004F, kStatusFailed = 0x014F;

} // namespace machine::vbe
