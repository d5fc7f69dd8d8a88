"""The widget stand-ins record what they are asked to show."""
from tavrel.utils.widgets.base import LayoutConfig
from tavrel.utils.widgets.data import DataConfig, DataLayout, DataStackLayout


def test_layouts_keep_their_arguments():
    config = DataConfig(color="red")
    shown = object()
    layout = DataLayout(shown, config=config, width=3)
    assert (layout.data, layout.config, layout.options) == (shown, config, {"width": 3})

    configs = [config, config]
    stack_config = LayoutConfig(title="t")
    stack = DataStackLayout(shown, configs, stack_config, height=2)
    assert (stack.datastack, stack.data_configs, stack.config, stack.options) == (
        shown,
        configs,
        stack_config,
        {"height": 2},
    )


def test_configs_are_distinct_classes():
    assert not isinstance(DataConfig(), LayoutConfig)
    assert not isinstance(LayoutConfig(), DataConfig)
