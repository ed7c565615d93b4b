#include "strip/EngineProfiles.h"

#include "strip/StripView.h"

namespace quillfen {

ByteString BaiduBackground() { return {}; }
ByteString GoogleBackground() { return {}; }

void OnWindowCreated(StripView& view) {
    view.SetBaiduButtonChecked();
    OnBaiduClicked(view);
}

void OnBaiduClicked(StripView&) {}
void OnGoogleClicked(StripView&) {}

} // namespace quillfen
