#pragma once

#include <QString>

// A failure as the user reads it, one sentence: "Saving the sweep failed: the
// disk is full." The reason may come from a library with its own full stop,
// which would double the sentence's.
QString failureText(const QString &action, const QString &why);
