// song.h - the embedded song started from its beginning on the FM driver.
//
// start_song reads four fields of the song's Creative Music File header
// (where the instruments and the music are, the clock rate, how many
// instruments) and makes the driver play it; the loader calls it again
// each time the song has ended, so the song repeats for the whole show.
#pragma once

void start_song();
