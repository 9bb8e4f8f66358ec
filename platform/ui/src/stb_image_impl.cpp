// The one place the image decoder's implementation is compiled; every image
// reader of the layer includes <stb/stb_image.h> without the define.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
