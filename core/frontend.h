#pragma once

// What the windows that publish text and request translations differ in,
// as one value each window hands to the core. The core never asks which
// window it serves; it reads the profile.

#include "platform/clients/ftpclient.h"

namespace lexaro {

// When the browser is sent to the translation: while the FTP connection is
// still open (the page is known to be stored and the server has not yet
// closed the session) or once it has been closed.
enum class NavigationMoment { WhileConnected, AfterDisconnect };

struct FrontEndProfile {
    FtpTransferType transferType = FtpTransferType::Image;
    int pageMargins = 0;       // body margins of the published page
    bool statusTexts = false;  // "Connecting..." and "Downloading..." lines
    NavigationMoment navigation = NavigationMoment::AfterDisconnect;
};

// The desktop translator: binary transfer, no margins, the browser's own
// status texts, navigation after the disconnect.
inline constexpr FrontEndProfile kDesktopProfile{FtpTransferType::Image, 0, false,
                                                 NavigationMoment::AfterDisconnect};
// The tray translator and the Word add-in: ASCII transfer, margins of 4, the
// window's own status line, navigation before the disconnect.
inline constexpr FrontEndProfile kTrayProfile{FtpTransferType::Ascii, 4, true,
                                              NavigationMoment::WhileConnected};
inline constexpr FrontEndProfile kWordAddInProfile = kTrayProfile;

}  // namespace lexaro
