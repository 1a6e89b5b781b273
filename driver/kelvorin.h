// The main module: the whole run, from the banner to the last stamp.
#pragma once

void Kelvorin();
