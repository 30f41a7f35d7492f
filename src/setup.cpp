// Placeholder until the setup step lands.
#include "setup.h"

namespace palvoria {
Result<std::shared_ptr<AppState>> setup_app() {
    return AppError::Other("the setup step is not built yet");
}
}  // namespace palvoria
