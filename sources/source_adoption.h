#pragma once

#include <QString>

class Orvane;

// What adopting a folder or an archive as the source does once `selected_folder` names
// it: the label shows `label_text`, the catalogue's widgets start afresh, and the guide
// moves on to loading.
void adopt_source(Orvane& window, const QString& label_text);
