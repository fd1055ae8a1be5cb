// Registration of the embedded pictures; see artwork_init.h. Any thread.
#include "artwork_init.h"

#include <QtGlobal>

void tolvarInitArtwork() {
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(artwork);
}
