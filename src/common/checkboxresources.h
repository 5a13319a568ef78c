#pragma once
// The check-box pictures (":/new/prefix1/...") are compiled into the
// application library; a static library drops their registration unless
// someone asks for it.
void initCheckBoxResources();
