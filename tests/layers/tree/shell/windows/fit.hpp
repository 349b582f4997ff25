#pragma once
// A private header of the windows room.
