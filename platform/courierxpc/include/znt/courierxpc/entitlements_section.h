// Places an entitlements property list in the executable being linked.
//
// A program that needs entitlements at build time links one source file that
// expands this macro once, with the XML text of its entitlements dictionary:
//
//   ZNT_EMBED_ENTITLEMENTS(R"(<?xml version="1.0" encoding="UTF-8"?>
//   <plist version="1.0"><dict><key>ch.zenta.zentara.debug.allowed</key><true/></dict></plist>)")
//
// The text lands in the ELF section ".znt_entitlements" (see entitlements.h),
// which the reader takes up to its first NUL byte.
#pragma once

#define ZNT_EMBED_ENTITLEMENTS(text)                                                          \
  extern "C" {                                                                                \
  __attribute__((section(".znt_entitlements"), used, aligned(1))) const char zntEntitlements[] = \
      text;                                                                                   \
  }
