#pragma once
// The application's message boxes.
#include "prompter.h"

// A modal information box with one OK button; null texts show as empty.
void ShowMessage(const char* text, const char* title, unsigned int ignored);

// The prompter that answers through modal message boxes; needs a QApplication.
Prompter* messageBoxPrompter();

// The prompter the windows hand to their pages and dialogs: the message-box
// prompter unless a test has put its own in place. Never null.
Prompter* appPrompter();
// Replaces it (null restores the message boxes); returns the one before.
Prompter* setAppPrompter(Prompter* prompter);
