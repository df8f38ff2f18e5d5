// Linked into the device's programs that may talk to the overlay service.
#include "znt/courierxpc/entitlements_section.h"

ZNT_EMBED_ENTITLEMENTS(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>ch.zenta.zentara.debug.allowed</key>
	<true/>
</dict>
</plist>
)")
