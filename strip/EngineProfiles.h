#pragma once

#include "app/Text.h"

namespace quillfen {

class StripView;

// The embedded JPEG files of the two engines' header pictures.
ByteString BaiduBackground();
ByteString GoogleBackground();

void OnWindowCreated(StripView& view);
void OnBaiduClicked(StripView& view);
void OnGoogleClicked(StripView& view);

} // namespace quillfen
