// The one place the image decoder's implementation is compiled; every image
// reader of the layer includes <stb/stb_image.h> without the define. Only the
// formats the system reads, and no dimension beyond what a screen could show.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS (1 << 15)
#include <stb/stb_image.h>
