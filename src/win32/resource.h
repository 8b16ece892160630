// Ids of the program's resources, shared by kirlat.rc and the code.
#pragma once

#define KIRLAT_ICON 1
