// "-Zomf": the object goes to a temporary file, which an outside converter then turns into an OMF
// object of the requested name.

#pragma once

namespace kel {

// Makes a temporary file the output. It does not outlive the run, however that ends.
void omf_redirect_output();

// Failure is fatal. The requested file is replaced at the end of the run.
void omf_convert_output();

}  // namespace kel
