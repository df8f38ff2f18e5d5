// Value trees made safe for a JSON or property-list writer.
//
// Both functions walk a tree, keep what the target format holds, convert what
// it holds in another form, and drop the rest; the input is not changed. The
// top value is at depth 0; nothing deeper than 16 survives, so a container at
// depth 16 comes out empty and deeper ones are dropped.
//
//   value             JSON form                                 property-list form
//   array             elements converted, dropped ones closing up
//   dictionary        keys that are not text become their description text
//                     ("%@"); on a clash the entry stored last wins; entries
//                     whose value is dropped are left out
//   string, number    kept                                      kept
//   bytes             "data:application/octet-stream;base64,…"  kept
//   date              "yyyy-MM-ddTHH:mm:ssZ" in UTC             kept
//   null              kept                                      dropped
//   URL               a file URL's path, else its absolute text
//   anything else     dropped                                   dropped
//
// A non-finite number is dropped from the JSON form, since no JSON writer can
// write it.

#pragma once

#include "znt/foundation/value.h"

// The JSON-safe tree, or absent.
[[nodiscard]] znt::Value TFJSONCompatibleObject(const znt::Value& value);
// The property-list-safe tree, or absent.
[[nodiscard]] znt::Value TFPropertyListCompatibleObject(const znt::Value& value);
