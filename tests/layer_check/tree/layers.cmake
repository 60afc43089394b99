set(FENMOR_LAYER_core "core/ledger.h;core/ledger_rules.h;core/ledger.cpp")
set(FENMOR_LAYER_frame "frame/texts.h")
set(FENMOR_LAYER_ui "ui/page.h;ui/page_rules.h")
