set(FENMOR_LAYER_core "core/ledger.h;core/ledger_rules.h;core/ledger.cpp")
set(FENMOR_LAYER_frame "frame/texts.h")
set(FENMOR_LAYER_ui "ui/page.h;ui/page_rules.h;ui/kit/button.h;ui/widgets/card.h;ui/home/home_page.h;ui/accounts/wallets_page.h;ui/unranked.h")
set(FENMOR_LEVELS_ui "the kit=^ui/kit/;a widget=^ui/widgets/;a feature=^ui/[^/]+/;the main frame=^ui/page")
