// What a step of the driver's pass tells the pass.
#pragma once

namespace dw {

// Go on, or end the loop (the stop request, the unlink sequence).
enum class PassOutcome { Continue, Stop };

}  // namespace dw
